/*
 * Builds xlsx test packages as files or byte arrays. xlsxEntries turns a WorkbookParts into the
 * ordered list of package parts, with content types and relationships that reference each sheet
 * and each optional part. writeXlsx streams that list through the engine's ZipWriter, while
 * storedZip lays out an uncompressed archive by hand with its own CRC-32. patchZipEntry edits the
 * headers of such an archive to make damaged packages, and readUnicodeText reads back the UTF-16
 * text files the engine writes.
 */
#include "WorkbookMaker.h"

#include "spreadsheet/ZipWriter.h"

#include <QFile>
#include <QStringList>

namespace
{

// The date sits in the high half of a DOS date-time and the time-of-day half is zero. Every entry,
// from either writer, carries this same stamp.
constexpr quint32 kDosDateTime = (44u << 25) | (1u << 21) | (1u << 16); // 2024-01-01

void le16(QByteArray& out, quint32 v)
{
    // Writes the low byte first; bits above 0xFFFF are dropped.
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void le32(QByteArray& out, quint32 v)
{
    // Writes the low half first, so 0x04034b50 becomes the bytes "PK\x03\x04" that patchZipEntry
    // searches for.
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

quint32 crc32Of(const QByteArray& data)
{
    // Computes a bitwise reflected CRC-32 with the zip polynomial, starting from all ones. For
    // each bit it shifts right and XORs the polynomial only when the bit shifted out was 1; 0u -
    // (crc & 1) is all ones or zero, which makes that choice without a branch. The result is
    // inverted at the end.
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

} // namespace

QByteArray sheetXml(const QByteArray& rowsXml, const QByteArray& tail, const QByteArray& head)
{
    // head goes between the worksheet start tag and sheetData, and tail goes after sheetData. This
    // lets elements that must come before or after the cells be placed correctly.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
           head + "<sheetData>" + rowsXml + "</sheetData>" + tail + "</worksheet>";
}

void writeXlsx(const QString& path, const WorkbookParts& parts)
{
    QFile file(path);
    // A package that cannot be written ends the test run at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    spreadsheet::ZipWriter zip(file, path);
    for (const auto& [name, content] : xlsxEntries(parts)) {
        // Entries go in xlsxEntries order, each begun, written and ended before the next; finish
        // closes the archive after the last one.
        zip.beginEntry(name.toStdString(), kDosDateTime);
        zip.write(std::string_view(content.constData(), std::size_t(content.size())));
        zip.endEntry();
    }
    zip.finish();
}

QByteArray storedZip(const ZipEntries& entries)
{
    QByteArray zip;
    QByteArray central;
    for (const auto& [name, content] : entries) {
        // This is the position of the local header, which the central record must point back to.
        const quint32 offset = quint32(zip.size());
        const quint32 crc = crc32Of(content);
        le32(zip, 0x04034b50);
        // The local header holds version 10, no flags, method 0 and the fixed stamp, then the CRC.
        // Compressed and inflated sizes are equal because the data is stored, followed by the name
        // length and no extra field.
        le16(zip, 10);
        le16(zip, 0);
        le16(zip, 0); // stored
        le32(zip, kDosDateTime);
        le32(zip, crc);
        le32(zip, quint32(content.size()));
        le32(zip, quint32(content.size()));
        le16(zip, quint32(name.size()));
        le16(zip, 0);
        zip += name;
        zip += content;
        // The central record adds a version-made-by ahead of the local fields. After them come
        // zero comment length, disk number and attributes, and last the local header offset.
        le32(central, 0x02014b50);
        le16(central, 10);
        le16(central, 10);
        le16(central, 0);
        le16(central, 0);
        le32(central, kDosDateTime);
        le32(central, crc);
        le32(central, quint32(content.size()));
        le32(central, quint32(content.size()));
        le16(central, quint32(name.size()));
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le32(central, 0);
        le32(central, offset);
        central += name;
    }
    // The central directory starts where the last entry's data ends.
    const quint32 centralOffset = quint32(zip.size());
    zip += central;
    // The end record has disk numbers 0, the entry count twice, the central directory's size and
    // offset, and no comment.
    le32(zip, 0x06054b50);
    le16(zip, 0);
    le16(zip, 0);
    le16(zip, quint32(entries.size()));
    le16(zip, quint32(entries.size()));
    le32(zip, quint32(central.size()));
    le32(zip, centralOffset);
    le16(zip, 0);
    return zip;
}

void patchZipEntry(QByteArray& zip, const QByteArray& name, ZipField field, quint32 value)
{
    // Local headers hold the CRC at 14 and the inflated size at 22, the name
    // at 30; central headers the same fields at 16 and 24, the name at 46.
    const qsizetype localField = field == ZipField::Crc ? 14 : 22;
    const qsizetype centralField = field == ZipField::Crc ? 16 : 24;
    int patched = 0;
    // Every occurrence of the name is tried, since it may also appear inside content. Only one
    // sitting at the fixed distance after a header signature counts. Replacing 4 bytes with 4
    // keeps later positions valid for the next search.
    for (qsizetype at = zip.indexOf(name); at >= 0; at = zip.indexOf(name, at + 1)) {
        qsizetype header = -1;
        qsizetype offset = 0;
        if (at >= 30 && zip.mid(at - 30, 4) == QByteArray("PK\x03\x04", 4)) {
            header = at - 30;
            offset = localField;
        } else if (at >= 46 && zip.mid(at - 46, 4) == QByteArray("PK\x01\x02", 4)) {
            header = at - 46;
            offset = centralField;
        }
        if (header < 0)
            continue;
        QByteArray bytes;
        le32(bytes, value);
        zip.replace(header + offset, 4, bytes);
        ++patched;
    }
    // Exactly two headers must have been patched, otherwise the test run ends.
    if (patched != 2)
        qFatal("the part %s was not found in both headers", name.constData());
}

ZipEntries xlsxEntries(const WorkbookParts& parts)
{
    // Parts are listed in a fixed order: content types, root relationships, the workbook and its
    // relationships, shared strings and styles when non-empty, the sheets, then extra parts as
    // given.
    ZipEntries entries;
    auto add = [&entries](const QByteArray& name, const QByteArray& content) {
        entries.append(qMakePair(name, content));
    };
    QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    QByteArray sheets;
    QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const QByteArray relBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    for (int i = 0; i < parts.sheets.size(); ++i) {
        // Sheet i is number i + 1 everywhere: in the part name, the sheet name SheetN, the sheetId
        // and the relationship rIdN.
        const QByteArray n = QByteArray::number(i + 1);
        types +=
            "<Override PartName=\"/xl/worksheets/sheet" + n +
            ".xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        sheets += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + relBase +
                "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    if (!parts.sharedStrings.isEmpty()) {
        types +=
            "<Override PartName=\"/xl/sharedStrings.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
        // The letter ids rIdS and rIdT cannot clash with the numbered sheet relationships.
        rels +=
            "<Relationship Id=\"rIdS\" Type=\"" + relBase + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    }
    if (!parts.styles.isEmpty()) {
        types += "<Override PartName=\"/xl/styles.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
        rels += "<Relationship Id=\"rIdT\" Type=\"" + relBase + "styles\" Target=\"styles.xml\"/>";
    }
    types += "</Types>";
    rels += "</Relationships>";
    add("[Content_Types].xml", types);
    add("_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"" +
            relBase + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    add("xl/workbook.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
            parts.workbookPr + "<sheets>" + sheets + "</sheets></workbook>");
    add("xl/_rels/workbook.xml.rels", rels);
    if (!parts.sharedStrings.isEmpty())
        add("xl/sharedStrings.xml", parts.sharedStrings);
    if (!parts.styles.isEmpty())
        add("xl/styles.xml", parts.styles);
    for (int i = 0; i < parts.sheets.size(); ++i)
        add("xl/worksheets/sheet" + QByteArray::number(i + 1) + ".xml", parts.sheets[i]);
    // Extra parts get no content type override or relationship of their own.
    for (const auto& extra : parts.extraParts)
        add(extra.first, extra.second);
    return entries;
}

QStringList readUnicodeText(const QString& path)
{
    QFile file(path);
    // An unopenable file gives no lines. A file without the byte-order mark gives one marker line,
    // so the comparison output names the problem.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xFF\xFE"))
        return {QStringLiteral("<no UTF-16LE byte-order mark>")};
    // Bytes after the byte-order mark are read as UTF-16 code units; an odd trailing byte is lost
    // in the halving.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    // The engine ends lines with CR LF; LibreOffice's expected texts with LF.
    QStringList lines =
        text.split(text.contains(QLatin1Char('\r')) ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    // A final line end leaves one empty element, which is removed here; blank lines earlier in the
    // file stay.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
