/*
 * Builds a minimal .xlsx package and writes it with libzip, so tests can make input workbooks
 * without an office program. SheetXml turns one sheet into worksheet XML, using ColumnName for
 * cell references and Escape for text. WriteXlsx adds one such part per sheet, then the
 * content-types list, the package and workbook relationship parts and the workbook part, each
 * through AddPart. Sheet i of the list becomes part sheet{i+1}.xml, named Sheet{i+1} with
 * relationship rId{i+1}. These three manifests must agree for a reader to find the sheets.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdlib>
#include <cstring>

#include <zip.h>

// Writes small .xlsx workbooks for tests: each sheet a list of rows, each
// row a list of cells from column A. A QString cell is stored as text, a
// number as a number; an empty or null cell is left out.
using XlsxRow = QVariantList;
using XlsxSheet = QList<XlsxRow>;

namespace xlsxmaker
{

// toHtmlEscaped replaces <, >, & and the double quote, which is enough for XML element text.
inline QByteArray Escape(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Bijective base 26 from a zero-based index: 0 gives A and 25 gives Z. For 26, n is 27, so the
// last letter is A, then n becomes 1 and another A is prepended, giving AA. 701 gives ZZ.
inline QByteArray ColumnName(int index)
{
    QByteArray name;
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        name.prepend(char('A' + (n - 1) % 26));
    return name;
}

inline QByteArray SheetXml(const XlsxSheet& sheet)
{
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    // Every row gets a row element numbered from 1, even an empty one, so the rows after it keep
    // their numbers and an empty list leaves a blank row in the sheet.
    for (int r = 0; r < sheet.size(); ++r) {
        xml += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        for (int c = 0; c < sheet[r].size(); ++c) {
            const QVariant& cell = sheet[r][c];
            const QByteArray ref = ColumnName(c) + QByteArray::number(r + 1);
            // An empty QString counts like a null cell and writes nothing, but a string of spaces
            // is kept as text.
            if (cell.isNull() || (cell.typeId() == QMetaType::QString && cell.toString().isEmpty()))
                continue;
            // Text goes inline with xml:space preserve so leading and trailing blanks survive.
            // Anything else is written by QVariant::toString, so qlonglong 13800138000 becomes the
            // number 13800138000.
            if (cell.typeId() == QMetaType::QString)
                xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
                       Escape(cell.toString()) + "</t></is></c>";
            else
                xml += "<c r=\"" + ref + "\"><v>" + cell.toString().toUtf8() + "</v></c>";
        }
        xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    return xml;
}

// The bytes go into a malloc block because the buffer must outlive this call and libzip releases
// it with free (last argument 1). ZIP_FL_OVERWRITE replaces an earlier part of the same name, and
// ZIP_FL_ENC_UTF_8 marks the name as UTF-8.
inline bool AddPart(zip_t* zip, const char* name, const QByteArray& data)
{
    // libzip reads the buffer when the archive is closed; it frees its copy.
    void* copy = malloc(std::size_t(data.size()));
    memcpy(copy, data.constData(), std::size_t(data.size()));
    zip_source_t* source = zip_source_buffer(zip, copy, zip_uint64_t(data.size()), 1);
    if (!source)
        return false;
    if (zip_file_add(zip, name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        // After a failed add the source still belongs to the caller, and freeing it also frees the
        // copy.
        zip_source_free(source);
        return false;
    }
    return true;
}

} // namespace xlsxmaker

// Writes the workbook; false when the file cannot be written.
inline bool WriteXlsx(const QString& path, const QList<XlsxSheet>& sheets)
{
    using namespace xlsxmaker;
    int error = 0;
    // ZIP_CREATE with ZIP_TRUNCATE starts an empty archive whether or not the file already exists.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    QByteArray book =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    QByteArray bookRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    bool ok = true;
    for (int i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        types +=
            "<Override PartName=\"/xl/worksheets/sheet" + n +
            ".xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        book += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        bookRels +=
            "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" +
            n + ".xml\"/>";
        ok = ok &&
             AddPart(zip, QByteArray("xl/worksheets/sheet" + n + ".xml").constData(), SheetXml(sheets[i]));
    }
    types += "</Types>";
    book += "</sheets></workbook>";
    bookRels += "</Relationships>";
    ok = ok && AddPart(zip, "[Content_Types].xml", types);
    ok =
        ok &&
        AddPart(zip, "_rels/.rels",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                "Target=\"xl/workbook.xml\"/></Relationships>");
    ok = ok && AddPart(zip, "xl/workbook.xml", book);
    ok = ok && AddPart(zip, "xl/_rels/workbook.xml.rels", bookRels);
    // zip_discard closes the archive without writing it; only zip_close writes the parts out, and
    // its result decides success.
    if (!ok) {
        zip_discard(zip);
        return false;
    }
    return zip_close(zip) == 0;
}
