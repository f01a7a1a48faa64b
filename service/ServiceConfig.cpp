/*
 * Turns the decoded service configuration into a TServiceConfig. ReadServiceConfig parses the text
 * with pugixml in fragment mode, takes the first top-level element closed before any parse error,
 * and walks that element's "version" and "system" children. readWibra and readUpdate fill the
 * update info, and readUpdate may end and delete an installed updater along the way.
 * IsNewerVersion compares dotted versions part by part. The player check in readWibra instead
 * compares versions as decimal numbers.
 */
#include "service/ServiceConfig.h"

#include "shell/Global.h"

#include <QFile>
#include <QStringDecoder>

#include <pugixml.hpp>

namespace
{

QStringList versionParts(const QString& v)
{
    // A trailing dot gives an empty last part, which is dropped: "1.2." becomes "1" and "2".
    QStringList parts = v.split(QLatin1Char('.'));
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

qint64 versionPart(const QString& part)
{
    bool ok = false;
    const qint64 n = part.toLongLong(&ok, 10);
    // A part that is not a number counts as 0, so "1.x" equals "1.0".
    return ok ? n : 0;
}

QString attr(const pugi::xml_node& node, const char* name)
{
    return QString::fromUtf8(node.attribute(name).value());
}

// The first text or CDATA section, trimmed.
QString textOf(const pugi::xml_node& node)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return QString::fromUtf8(child.value()).trimmed();
    }
    return {};
}

quint32 crcOf(const QString& text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok, 10);
    // Anything that is not a decimal integer gives 0.
    return ok ? static_cast<quint32>(n) : 0;
}

double numberOf(const QString& text)
{
    bool ok = false;
    const double n = text.toDouble(&ok);
    // A version that is not a number counts as 1.0.
    return ok ? n : 1.0;
}

// parse_fragment accepts several top-level nodes and bare text, so trailing content after the
// first element does not hide it.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_fragment;

bool holdsElement(const pugi::xml_document& doc)
{
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element)
            return true;
    }
    return false;
}

// The first top-level element that was closed before any parse error.
pugi::xml_node firstCompleteElement(const pugi::xml_document& doc, const pugi::xml_parse_result& parsed,
                                    const QByteArray& utf8)
{
    pugi::xml_node first;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element) {
            first = n;
            break;
        }
    }
    // With no parse error the first element is complete. When there is no element at all, the
    // empty node is returned.
    if (!first || parsed)
        return first;
    // The parser went back to the top level after this element: it was closed.
    if (first.next_sibling())
        return first;
    // Otherwise the error came either inside it or right after its end: the
    // span up to the error parses on its own only in the second case.
    const ptrdiff_t start = first.offset_debug();
    // offset_debug points just past the "<" and is -1 when unknown. An error at or before that
    // point means the element never properly began.
    if (start <= 0 || parsed.offset <= start)
        return {};
    const qsizetype from = static_cast<qsizetype>(start - 1); // the "<"
    // Only the bytes up to the error are parsed again. A span that ends inside the element fails
    // on its own, so an element cut short by the error is rejected.
    const QByteArray span = utf8.mid(from, static_cast<qsizetype>(parsed.offset) - from);
    pugi::xml_document alone;
    const pugi::xml_parse_result again = alone.load_buffer(span.constData(), static_cast<size_t>(span.size()),
                                                           kParseFlags, pugi::encoding_utf8);
    return (again && holdsElement(alone)) ? first : pugi::xml_node();
}

void readWibra(const pugi::xml_node& wibra, TServiceConfig& config, const TUpdaterPlace& place)
{
    const QString ver = attr(wibra, "ver");
    config.notice = attr(wibra, "info");
    // notice is taken from every entry, even one that offers no newer player. Versions are
    // compared as decimals, so "2.5" is newer than "2.45".
    if (ver.isEmpty() || !(numberOf(ver) > numberOf(place.programVersion)))
        return;
    TUpDateInfo& info = config.info;
    info.isplayer = true;
    // Only the exact value "1" marks the update as forced.
    info.isforce = attr(wibra, "force") == QLatin1String("1");
    info.PlayerUrl = textOf(wibra);
    info.Playercrc = crcOf(attr(wibra, "crc"));
}

void readUpdate(const pugi::xml_node& update, TServiceConfig& config, const TUpdaterPlace& place)
{
    const QString ver = attr(update, "ver");
    const quint32 crc = crcOf(attr(update, "crc"));
    const QString updater = place.programFolder + QStringLiteral("update") + ExeSuffix;
    // With no installed updater, the entry is taken whatever its version, even an empty one.
    if (QFile::exists(updater)) {
        // An empty configuration version, or one no newer than the installed file's, leaves both
        // the updater and the info untouched.
        if (ver.isEmpty() || !IsNewerVersion(ver, GetFileVersionStr(updater)))
            return;
        // Only the updater of this program folder is ended, by its full path:
        // programs elsewhere that share the name are left alone.
        KillProcessByName(updater);
        QFile::remove(updater);
    }
    TUpDateInfo& info = config.info;
    info.isupdate = true;
    info.UpdateUrl = textOf(update);
    info.Updatecrc = crc;
}

} // namespace

bool IsNewerVersion(const QString& A, const QString& B)
{
    const QStringList a = versionParts(A);
    const QStringList b = versionParts(B);
    // Example: "1.2.10" is newer than "1.2.9" because 10 > 9. "1.2" compared with "1.2.0" differs
    // in length, so it is not newer.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const qint64 x = versionPart(a[i]);
        const qint64 y = versionPart(b[i]);
        if (x != y)
            return x > y;
    }
    return false;
}

QString DecodeConfigText(const QByteArray& plain)
{
    // Each byte-order mark chooses its decoder and is cut off before decoding.
    if (plain.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(plain.mid(3));
    if (plain.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(plain.mid(2));
    if (plain.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(plain.mid(2));
    // Without a mark, the bytes are read in the locale's 8-bit encoding.
    return QString::fromLocal8Bit(plain);
}

std::optional<TServiceConfig> ReadServiceConfig(const QString& text, const TUpdaterPlace& place)
{
    // pugixml is fed UTF-8, so the text is re-encoded whatever encoding it came in.
    const QByteArray utf8 = text.toUtf8();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), kParseFlags, pugi::encoding_utf8);
    const pugi::xml_node root = firstCompleteElement(doc, parsed, utf8);
    // No complete element means no configuration at all, which is distinct from an empty one.
    if (!root)
        return std::nullopt;

    TServiceConfig config;
    // Only element children are read, and unknown names are ignored. A repeated "version" or
    // "system" element is applied again, so later values overwrite earlier ones.
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::string_view name = child.name();
        if (name == "version") {
            for (pugi::xml_node entry = child.first_child(); entry; entry = entry.next_sibling()) {
                if (entry.type() != pugi::node_element)
                    continue;
                const std::string_view entryName = entry.name();
                if (entryName == "wibra")
                    readWibra(entry, config, place);
                else if (entryName == "update")
                    readUpdate(entry, config, place);
            }
        } else if (name == "system") {
            // A missing child is an empty node, whose textOf is an empty string, so the optional
            // is set in either case.
            config.companion1 = textOf(child.child("arvourl"));
            config.companion2 = textOf(child.child("beskurl"));
        }
    }
    return config;
}
