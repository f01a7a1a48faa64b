#include "WorkbookMaker.h"

#include "spreadsheet/ZipWriter.h"

#include <QFile>
#include <QStringList>

namespace
{

void add(spreadsheet::ZipWriter& zip, const QByteArray& name, const QByteArray& content)
{
    zip.beginEntry(name.toStdString(), (44u << 25) | (1u << 21) | (1u << 16));
    zip.write(std::string_view(content.constData(), std::size_t(content.size())));
    zip.endEntry();
}

} // namespace

QByteArray sheetXml(const QByteArray& rowsXml, const QByteArray& tail, const QByteArray& head)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
           head + "<sheetData>" + rowsXml + "</sheetData>" + tail + "</worksheet>";
}

void writeXlsx(const QString& path, const WorkbookParts& parts)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    spreadsheet::ZipWriter zip(file, path);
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
    add(zip, "[Content_Types].xml", types);
    add(zip, "_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"" +
            relBase + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    add(zip, "xl/workbook.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
            parts.workbookPr + "<sheets>" + sheets + "</sheets></workbook>");
    add(zip, "xl/_rels/workbook.xml.rels", rels);
    if (!parts.sharedStrings.isEmpty())
        add(zip, "xl/sharedStrings.xml", parts.sharedStrings);
    if (!parts.styles.isEmpty())
        add(zip, "xl/styles.xml", parts.styles);
    for (int i = 0; i < parts.sheets.size(); ++i)
        add(zip, "xl/worksheets/sheet" + QByteArray::number(i + 1) + ".xml", parts.sheets[i]);
    for (const auto& extra : parts.extraParts)
        add(zip, extra.first, extra.second);
    zip.finish();
}

QStringList readUnicodeText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xFF\xFE"))
        return {QStringLiteral("<no UTF-16LE byte-order mark>")};
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    // The engine ends lines with CR LF; LibreOffice's expected texts with LF.
    QStringList lines =
        text.split(text.contains(QLatin1Char('\r')) ? QStringLiteral("\r\n") : QStringLiteral("\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
