/*
 * Reads and writes INI files by loading the whole file into a Document of lines, each keeping its
 * own line ending, with the encoding taken from the byte-order mark or from whether the bytes
 * decode as UTF-8. GetPrivateProfileString scans from the first matching section header up to the
 * next header. WritePrivateProfileString replaces or inserts a single line in that list, then
 * joins every line with its stored ending and writes the text back in the encoding found on load.
 * TIniFile wraps both functions around one file name, parses integers strictly and turns a failed
 * write into EIniFileException.
 */
#include "desktop/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <limits>
#include <optional>
#include <utility>

namespace
{

// The encoding found by load is the one encode writes back with, so a file keeps its byte-order
// mark and byte order.
enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Raw };

struct Line {
    QString text;
    QString end; // "\r\n", "\n", or "" for a last line without one
};

struct Document {
    QList<Line> lines;
    Encoding encoding = Encoding::Utf8;
    // Set to the ending of the first terminated line and used for every line a write adds; stays
    // "\n" for an empty file or one without any line break.
    QString eol = QStringLiteral("\n");
};

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Only spaces and tabs are stripped; any other whitespace stays part of a name or value.
QString trimBlanks(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.sliced(from, to - from).toString();
}

QString decode(const QByteArray& bytes, Encoding& encoding)
{
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = Encoding::Utf16Le;
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        encoding = Encoding::Utf16Be;
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = Encoding::Utf8Bom;
        return QString::fromUtf8(bytes.mid(3));
    }
    // Without a byte-order mark the bytes count as UTF-8 only when they decode without error; an
    // empty file counts as UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError()) {
        encoding = Encoding::Utf8;
        return text;
    }
    // A file in some other code page: every byte is kept as one character so
    // that lines we do not touch are written back byte for byte.
    encoding = Encoding::Raw;
    return QString::fromLatin1(bytes);
}

QByteArray encode(const QString& text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf16Le:
        return QByteArray("\xFF\xFE", 2) + QStringEncoder(QStringEncoder::Utf16LE)(text);
    case Encoding::Utf16Be:
        return QByteArray("\xFE\xFF", 2) + QStringEncoder(QStringEncoder::Utf16BE)(text);
    case Encoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Encoding::Raw:
        return text.toLatin1();
    case Encoding::Utf8:
        break;
    }
    return text.toUtf8();
}

Document load(const QString& fileName)
{
    Document doc;
    QFile file(fileName);
    // A file that cannot be opened, including a missing one, loads as an empty UTF-8 document with
    // "\n" endings, so a later write creates a new UTF-8 file.
    if (!file.open(QIODevice::ReadOnly))
        return doc;
    const QString text = decode(file.readAll(), doc.encoding);
    bool eolSeen = false;
    qsizetype start = 0;
    // Splits at each "\n"; a "\r" just before it becomes part of the ending. Example: "a\r\nb"
    // gives {"a", "\r\n"} and {"b", ""}, while "a\n" gives only {"a", "\n"}, because the loop
    // stops when start reaches the end.
    while (start < text.size()) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), start);
        if (lf < 0) {
            doc.lines.append({text.mid(start), QString()});
            break;
        }
        const bool crlf = lf > start && text[lf - 1] == QLatin1Char('\r');
        const qsizetype textEnd = crlf ? lf - 1 : lf;
        doc.lines.append(
            {text.mid(start, textEnd - start), crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")});
        if (!eolSeen) {
            doc.eol = doc.lines.last().end;
            eolSeen = true;
        }
        start = lf + 1;
    }
    return doc;
}

std::optional<QString> sectionName(const QString& line)
{
    // Any line whose trimmed text starts with "[" is a header. Example: "  [ Main ] x" gives
    // "Main", and "[abc" without "]" gives "abc".
    const QString trimmed = trimBlanks(line);
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    return trimBlanks(QStringView(trimmed).sliced(1, (close < 0 ? trimmed.size() : close) - 1));
}

struct KeyValue {
    QString key;
    QString value;
};

std::optional<KeyValue> keyValue(const QString& line)
{
    // Splits at the first "=", so a value may itself hold "=". Example: ` Key = "a b" ` gives key
    // "Key" and value `a b`.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    KeyValue kv{trimBlanks(QStringView(line).first(eq)), trimBlanks(QStringView(line).sliced(eq + 1))};
    if (kv.key.isEmpty())
        return std::nullopt;
    const QString& v = kv.value;
    // Quotes are removed only from a value of at least two characters that starts and ends with
    // the same quote, so a lone `"` stays as it is.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
        v.back() == v.front())
        kv.value = v.mid(1, v.size() - 2);
    return kv;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the header line of the first section of that name, or -1.
qsizetype findSection(const Document& doc, const QString& section)
{
    for (qsizetype i = 0; i < doc.lines.size(); ++i) {
        const auto name = sectionName(doc.lines[i].text);
        if (name && sameName(*name, section))
            return i;
    }
    return -1;
}

// In raw documents every character stands for one byte of the file.
QString toDocument(const QString& text, Encoding encoding)
{
    // Added text is stored as its UTF-8 bytes, one character per byte, so "é" becomes two
    // characters and encode writes exactly those two bytes.
    return encoding == Encoding::Raw ? QString::fromLatin1(text.toUtf8()) : text;
}

} // namespace

QString GetPrivateProfileString(const QString& Section, const QString& Key, const QString& Default,
                                const QString& FileName)
{
    const Document doc = load(FileName);
    const qsizetype header = findSection(doc, Section);
    if (header < 0)
        return Default;
    // Stops at the next header, so a key that appears only in a later section of the same name is
    // not found.
    for (qsizetype i = header + 1; i < doc.lines.size(); ++i) {
        if (sectionName(doc.lines[i].text))
            break;
        const auto kv = keyValue(doc.lines[i].text);
        if (kv && sameName(kv->key, Key))
            return kv->value;
    }
    return Default;
}

bool WritePrivateProfileString(const QString& Section, const QString& Key, const QString& Value,
                               const QString& FileName)
{
    Document doc = load(FileName);
    const QString entry = toDocument(Key + QLatin1Char('=') + Value, doc.encoding);
    const qsizetype header = findSection(doc, Section);
    if (header < 0) {
        // Gives an unterminated last line the document's ending, so the new header starts on a
        // line of its own.
        if (!doc.lines.isEmpty() && doc.lines.last().end.isEmpty())
            doc.lines.last().end = doc.eol;
        doc.lines.append({toDocument(QLatin1Char('[') + Section + QLatin1Char(']'), doc.encoding), doc.eol});
        doc.lines.append({entry, doc.eol});
    } else {
        // Starts at the header and moves to each non-blank line. Example: in "[a]\nx=1\n\n[b]" it
        // ends on "x=1", so the new key goes before the blank line.
        qsizetype lastContent = header;
        bool replaced = false;
        for (qsizetype i = header + 1; i < doc.lines.size(); ++i) {
            const QString& text = doc.lines[i].text;
            if (sectionName(text))
                break;
            const auto kv = keyValue(text);
            if (kv && sameName(kv->key, Key)) {
                // Only the text is replaced and the line keeps its ending; later lines with the
                // same key stay.
                doc.lines[i].text = entry;
                replaced = true;
                break;
            }
            if (!trimBlanks(text).isEmpty())
                lastContent = i;
        }
        if (!replaced) {
            // After the section's last line, before any blank lines that
            // separate it from the next one.
            if (doc.lines[lastContent].end.isEmpty())
                doc.lines[lastContent].end = doc.eol;
            doc.lines.insert(lastContent + 1, {entry, doc.eol});
        }
    }

    QString text;
    for (const Line& line : std::as_const(doc.lines))
        text += line.text + line.end;
    // QSaveFile writes to a temporary file and replaces the target on commit; cancelWriting on a
    // short write drops it and leaves the old file in place.
    QSaveFile file(FileName);
    // A file that may be written in a folder that may not: write in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = encode(text, doc.encoding);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

EIniFileException::EIniFileException(const QString& message) : std::runtime_error(message.toStdString()) {}

TIniFile::TIniFile(QString FileName) : m_fileName(std::move(FileName)) {}

QString TIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) const
{
    return GetPrivateProfileString(Section, Ident, Default, m_fileName);
}

int TIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default) const
{
    QString text = ReadString(Section, Ident, QString());
    // Example: "-$1F" sets negative, switches to base 16 and leaves "1F", which parses as 31 and
    // gives -31.
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.front() == QLatin1Char('-');
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(QLatin1Char('$'))) {
        base = 16;
        text.remove(0, 1);
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    // toLongLong would take signs and blanks of its own; only digits remain allowed.
    for (const QChar c : std::as_const(text)) {
        if (!(c.isDigit() && c.unicode() < 0x80) &&
            !(base == 16 && QStringLiteral("abcdefABCDEF").contains(c)))
            return Default;
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, base);
    if (!ok)
        return Default;
    // The sign is applied after parsing, so "-0x80000000" gives 2147483648, negated to the int
    // minimum and kept, while "3000000000" is out of range and gives Default.
    const qlonglong signedValue = negative ? -value : value;
    if (signedValue < std::numeric_limits<int>::min() || signedValue > std::numeric_limits<int>::max())
        return Default;
    return static_cast<int>(signedValue);
}

bool TIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default) const
{
    // "2" reads as true; "yes" is not a number and gives Default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    if (!WritePrivateProfileString(Section, Ident, Value, m_fileName))
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(m_fileName));
}
