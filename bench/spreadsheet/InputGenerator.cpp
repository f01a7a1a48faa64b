/*
 * Writes a minimal .xlsx package with one worksheet, adding each XML part as one zip entry. The
 * fixed parts go in first: content types, relationships, workbook and styles. Then a single pass
 * over the rows builds the worksheet XML and the shared-string list together, taking each
 * shared-string index from the list's size just before the string is appended. Both texts are held
 * in memory in full, and the package is only complete after finish().
 */
#include "InputGenerator.h"

#include "spreadsheet/ZipWriter.h"

#include <QFile>

#include <random>
#include <string>
#include <vector>

namespace
{

void addPart(spreadsheet::ZipWriter& zip, const std::string& name, const std::string& content)
{
    // Every part is passed the same constant second argument, so identical inputs give identical
    // entries.
    zip.beginEntry(name, (44u << 25) | (1u << 21) | (1u << 16));
    zip.write(content);
    zip.endEntry();
}

} // namespace

void generateWorkbook(const QString& path, int rows)
{
    QFile file(path);
    // qFatal ends the process, so the code below always has an open file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    spreadsheet::ZipWriter zip(file, path);
    addPart(zip, "[Content_Types].xml",
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>)");
    addPart(zip, "_rels/.rels",
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
    addPart(zip, "xl/workbook.xml",
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)");
    addPart(zip, "xl/_rels/workbook.xml.rels",
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)");
    // Cell format index 1 is the one the amount cells in column C reference with s="1".
    addPart(zip, "xl/styles.xml",
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="2" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs></styleSheet>)");

    // The fixed seed gives the same workbook for the same row count on every run.
    std::mt19937_64 random(20240601);
    std::vector<long long> numbers;
    numbers.reserve(std::size_t(rows));
    // Shared strings 0 to 2 are the header row's texts, referenced by the <v>0</v>, <v>1</v> and
    // <v>2</v> of row 1.
    std::vector<std::string> strings = {"\xe5\xa7\x93\xe5\x90\x8d", "\xe6\x89\x8b\xe6\x9c\xba\xe5\x8f\xb7",
                                        "\xe9\x87\x91\xe9\xa2\x9d"}; // header texts
    // An estimate of the list's size: one name per row plus a text number on every second row.
    strings.reserve(std::size_t(rows) * 2);
    std::string sheet = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><dimension ref="A1:C)";
    // Row 1 is the header, so the last row is rows + 1; for example, 1000 rows give A1:C1001.
    sheet +=
        std::to_string(rows + 1) +
        R"("/><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="15"/><sheetData>)";
    sheet +=
        R"(<row r="1" spans="1:3"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>)";
    for (int i = 0; i < rows; ++i) {
        const std::string r = std::to_string(i + 2);
        // Always an 11-digit value from 13000000000 to 18999999999.
        long long number = 13000000000LL + static_cast<long long>(random() % 6000000000ULL);
        // Skipping the first eleven rows keeps numbers non-empty. A repeated value is itself
        // appended, so it can be picked again later.
        if (i > 10 && random() % 10 == 0)
            number = numbers[random() % numbers.size()];
        numbers.push_back(number);
        // The index is taken before the name is pushed. For i = 0 the list holds the 3 header
        // texts, so the name gets index 3.
        sheet += "<row r=\"" + r + "\" spans=\"1:3\"><c r=\"A" + r + "\" t=\"s\"><v>" +
                 std::to_string(strings.size()) + "</v></c>";
        strings.push_back("\xe5\xae\xa2\xe6\x88\xb7" + std::to_string(i + 1)); // 客户N
        // Even rows store the number as a numeric cell, odd rows as a shared string. For i = 1 the
        // name takes index 4 and the text number index 5.
        if (i % 2 == 0) {
            sheet += "<c r=\"B" + r + "\"><v>" + std::to_string(number) + "</v></c>";
        } else {
            sheet += "<c r=\"B" + r + "\" t=\"s\"><v>" + std::to_string(strings.size()) + "</v></c>";
            strings.push_back(std::to_string(number));
        }
        sheet += "<c r=\"C" + r + "\" s=\"1\"><v>" + std::to_string(random() % 100000) + "." +
                 std::to_string(random() % 100) + "</v></c></row>";
    }
    sheet +=
        "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
        "footer=\"0.3\"/></worksheet>";
    // Both count and uniqueCount are set to the number of entries in the list.
    std::string sst = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count=")" +
                      std::to_string(strings.size()) + "\" uniqueCount=\"" + std::to_string(strings.size()) +
                      "\">";
    for (const auto& s : strings)
        sst += "<si><t>" + s + "</t></si>";
    sst += "</sst>";
    // The shared strings are complete only after the loop, which is why both parts are added at
    // the end.
    addPart(zip, "xl/sharedStrings.xml", sst);
    addPart(zip, "xl/worksheets/sheet1.xml", sheet);
    // Must follow the last entry.
    zip.finish();
}
