/*
 * Qt tests for writing workbooks with BuiltinApplication. Each test builds a source .xlsx with
 * writeSource, then changes it through the object model: opening, cells, selecting and deleting
 * rows, and Saveas. It then checks the result by reading it back. textOf reopens the file and
 * saves one sheet as text, while partOf pulls one raw part out of the zip. Every file lives in the
 * one QTemporaryDir m_dir, so tests that reuse a file name overwrite it, and each test reruns
 * writeSource first.
 */
#include "WorkbookMaker.h"

#include "spreadsheet/BuiltinApplication.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/ZipArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using namespace spreadsheet;

namespace
{

// Hashes the whole file, so a test can show that a file it only read is still byte for byte the
// same.
QByteArray hashOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Opens the workbook in a fresh application and saves the given sheet as text beside it, under the
// workbook's name plus ".txt". It returns the lines readUnicodeText gives for that file and leaves
// the .txt file in place.
QStringList textOf(const QString& file, int sheet = 1)
{
    BuiltinApplication app;
    app.WorkBooks().Open(file);
    const QString text = file + QStringLiteral(".txt");
    app.WorkSheets(sheet).SaveAs(text, 42);
    app.Quit();
    return readUnicodeText(text);
}

// Returns one named zip entry of the workbook as raw bytes, so the saved XML can be searched
// directly.
std::string partOf(const QString& file, const char* part)
{
    ZipArchive zip(file);
    const LargeBuffer data = zip.read(part);
    return std::string(data.data(), data.size());
}

// The numbers A, B, A, A, C with a header, a merged block, a hyperlink and a
// second sheet and a picture-like part that must come through untouched.
void writeSource(const QString& path)
{
    // Row 1 of sheet 1 holds the header, and column B holds the numbers. B2 is numeric with style
    // 1, B3 is the shared string at index 6 (13800000002), B4 and B5 repeat B2, B6 differs, and A6
    // is an inline string. The merges, conditional formatting, validation and hyperlinks all touch
    // rows 4 to 7, so deleting rows must move or drop them.
    WorkbookParts parts;
    parts.sheets
        << sheetXml(
               "<row r=\"1\" spans=\"1:2\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
               "t=\"s\"><v>1</v></c></row>"
               "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" s=\"1\"><v>13800000001</v></c></row>"
               "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>3</v></c><c r=\"B3\" t=\"s\"><v>6</v></c></row>"
               "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>4</v></c><c r=\"B4\"><v>13800000001</v></c></row>"
               "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>5</v></c><c r=\"B5\"><v>13800000001</v></c></row>"
               "<row r=\"6\"><c r=\"A6\" t=\"inlineStr\"><is><t>e</t></is></c><c "
               "r=\"B6\"><v>13800000003</v></c></row>",
               "<mergeCells count=\"2\"><mergeCell ref=\"A4:B5\"/><mergeCell ref=\"A6:B7\"/></mergeCells>"
               "<conditionalFormatting sqref=\"B2:B6\"><cfRule type=\"duplicateValues\" "
               "priority=\"1\"/></conditionalFormatting>"
               "<dataValidations count=\"1\"><dataValidation type=\"textLength\" "
               "sqref=\"B5\"/></dataValidations>"
               "<hyperlinks><hyperlink ref=\"A6\" r:id=\"rId9\"/><hyperlink ref=\"A4\" "
               "r:id=\"rId8\"/></hyperlinks>",
               "<dimension ref=\"A1:B6\"/>")
        << sheetXml("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>");
    parts.sharedStrings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<si><t>name</t></si><si><t>mobile</t></si><si><t>a</t></si><si><t>b</t></si>"
                          "<si><t>c</t></si><si><t>d</t></si><si><t>13800000002</t></si></sst>";
    parts.styles = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                   "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"1\"/></cellXfs></styleSheet>";
    // Fifteen bytes that are not a real image, compared byte for byte after saving.
    parts.extraParts << qMakePair(QByteArray("xl/media/image1.png"), QByteArray("\x89PNG not really", 15));
    writeXlsx(path, parts);
}

} // namespace

class TestSpreadsheetWrite : public QObject
{
    Q_OBJECT

private slots:
    void exportRoundTrip();
    void rangesFollowDeletedRows();
    void unchangedPartsAreCopied();
    void failedSaveLeavesTargetAlone();
    void deleteByRangeAndWritePastData();
    void libreOfficeOpensSavedWorkbook();
    void workersInParallel();
    void writtenTextsReadBack_data();
    void writtenTextsReadBack();

private:
    void runExport(const QString& source, const QString& target);
    // Scratch directory shared by every test of this object; QTemporaryDir removes it and its
    // files when the object is destroyed.
    QTemporaryDir m_dir;
};

// The export's walk: fill 11-character numbers, delete rows whose number was seen.
void TestSpreadsheetWrite::runExport(const QString& source, const QString& target)
{
    BuiltinApplication app;
    app.setDisplayAlerts(false);
    Workbook& workbook = app.WorkBooks().Open(source);
    Worksheet& sheet = app.WorkSheets(1);
    sheet.Activate();
    QStringList seen;
    int row = 1;
    int blanks = 0;
    // The walk ends after eleven empty number cells in a row, since every filled cell resets
    // blanks; a gap of up to ten empty rows inside the data is stepped over.
    while (blanks <= 10) {
        // Trace on writeSource's data: B1 "mobile" is new but not 11 characters, so row 1 gets
        // nothing. B2 and B3 get the four cells. B4 repeats B2 and its row is deleted, then old B5
        // moves up to row 4 and is deleted too. Old B6 then lands on row 4 and is filled.
        const QString number = sheet.Cells(row, 2).Value().trimmed();
        if (number.isEmpty()) {
            ++blanks;
            ++row;
            continue;
        }
        blanks = 0;
        if (seen.contains(number)) {
            // Deleting does not advance row, because the next row moves up into this one and is
            // read on the next turn.
            sheet.Rows().item(QStringLiteral("%1:%1").arg(row)).Select();
            app.Selection().Delete();
            continue;
        }
        seen << number;
        if (number.size() == 11) {
            sheet.Cells(row, 3).setValue(QStringLiteral("广东"));
            sheet.Cells(row, 4).setValue(QStringLiteral("深圳 "));
            sheet.Cells(row, 5).setValue(QStringLiteral("<&>"));
            sheet.Cells(row, 6).setValue(number);
        }
        ++row;
    }
    // Saving under a new path leaves the source file to be checked unchanged afterwards.
    workbook.Saveas(target);
    workbook.Close();
    app.Quit();
}

void TestSpreadsheetWrite::exportRoundTrip()
{
    const QString source = m_dir.filePath(QStringLiteral("source.xlsx"));
    const QString target = m_dir.filePath(QStringLiteral("target.xlsx"));
    writeSource(source);
    const QByteArray before = hashOf(source);
    runExport(source, target);
    // Opening and exporting must not have changed the source file.
    QCOMPARE(hashOf(source), before);
    // The header ends in four empty fields, out to the written column F. Rows b and e follow a
    // with no gap because both repeated rows went.
    const QStringList expected{
        QStringLiteral("name\tmobile\t\t\t\t"),
        QStringLiteral("a\t13800000001\t广东\t深圳 \t<&>\t13800000001"),
        QStringLiteral("b\t13800000002\t广东\t深圳 \t<&>\t13800000002"),
        QStringLiteral("e\t13800000003\t广东\t深圳 \t<&>\t13800000003"),
    };
    QCOMPARE(textOf(target), expected);
    // The second sheet, untouched by the export, still holds only its one value.
    QCOMPARE(textOf(target, 2), QStringList{QStringLiteral("7")});
}

void TestSpreadsheetWrite::rangesFollowDeletedRows()
{
    const QString source = m_dir.filePath(QStringLiteral("ranges.xlsx"));
    const QString target = m_dir.filePath(QStringLiteral("ranges-out.xlsx"));
    writeSource(source);
    runExport(source, target);
    const std::string sheet = partOf(target, "xl/worksheets/sheet1.xml");
    // rows 4 and 5 went: the merge A4:B5 and its hyperlink are gone, A6:B7 moved up to A4:B5
    QVERIFY2(sheet.find("<dimension ref=\"A1:F4\"/>") != std::string::npos, sheet.c_str());
    QVERIFY(sheet.find("<mergeCells count=\"1\"><mergeCell ref=\"A4:B5\"/></mergeCells>") !=
            std::string::npos);
    // B2:B6 loses the two deleted rows and shrinks to B2:B4.
    QVERIFY(sheet.find("sqref=\"B2:B4\"") != std::string::npos);
    // The only validation was on B5, a deleted row, so the whole element must be gone.
    QVERIFY(sheet.find("<dataValidations") == std::string::npos);
    QVERIFY(sheet.find("<hyperlink ref=\"A4\" r:id=\"rId9\"/>") != std::string::npos);
    QVERIFY(sheet.find("rId8") == std::string::npos);
    QVERIFY(sheet.find("<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>e</t></is></c>") !=
            std::string::npos);
    // the written cell keeps the style of the cell it replaced
    QVERIFY(sheet.find("<c r=\"B2\" s=\"1\"><v>13800000001</v></c>") != std::string::npos);
}

void TestSpreadsheetWrite::unchangedPartsAreCopied()
{
    const QString source = m_dir.filePath(QStringLiteral("copy.xlsx"));
    const QString target = m_dir.filePath(QStringLiteral("copy-out.xlsx"));
    writeSource(source);
    runExport(source, target);
    ZipArchive in(source);
    ZipArchive out(target);
    // The target must have the same entries in the same order as the source. Every entry except
    // the edited sheet must keep its CRC and compressed size, so all writes land in sheet1.xml
    // alone.
    QCOMPARE(out.entryCount(), in.entryCount());
    for (int i = 0; i < in.entryCount(); ++i) {
        const ZipEntryInfo a = in.info(i);
        const ZipEntryInfo b = out.info(i);
        QCOMPARE(b.name, a.name);
        if (a.name == "xl/worksheets/sheet1.xml")
            continue;
        QCOMPARE(b.crc, a.crc);
        QCOMPARE(b.compressedSize, a.compressedSize);
    }
    QCOMPARE(partOf(target, "xl/media/image1.png"), std::string("\x89PNG not really", 15));
}

void TestSpreadsheetWrite::failedSaveLeavesTargetAlone()
{
    const QString source = m_dir.filePath(QStringLiteral("fail.xlsx"));
    writeSource(source);
    const QString target = m_dir.filePath(QStringLiteral("existing.xlsx"));
    // The target already exists with unrelated bytes; the successful save later must replace them.
    QFile existing(target);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("old contents");
    existing.close();

    BuiltinApplication app;
    Workbook& workbook = app.WorkBooks().Open(source);
    app.WorkSheets(1).Cells(1, 3).setValue(QStringLiteral("x"));
    // Saving into a directory that does not exist must throw SpreadsheetError, and the workbook
    // stays open with its edit in C1 for the next save.
    QVERIFY_THROWS_EXCEPTION(SpreadsheetError,
                             workbook.Saveas(m_dir.filePath(QStringLiteral("missing/dir/out.xlsx"))));
    workbook.Saveas(target);
    QCOMPARE(textOf(target).value(0), QStringLiteral("name\tmobile\tx"));
    // nothing but the text just saved is left beside the target
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("existing.xlsx?*")}),
             QStringList{QStringLiteral("existing.xlsx.txt")});
}

void TestSpreadsheetWrite::deleteByRangeAndWritePastData()
{
    const QString source = m_dir.filePath(QStringLiteral("range.xlsx"));
    const QString target = m_dir.filePath(QStringLiteral("range-out.xlsx"));
    writeSource(source);
    BuiltinApplication app;
    Workbook& workbook = app.WorkBooks().Open(source);
    Worksheet& sheet = app.WorkSheets(1);
    // Rows 2 to 4 go in one deletion, so old row 5 (d, 13800000001) becomes row 2 and old row 6
    // (e) becomes row 3.
    sheet.Rows().item(QStringLiteral("2:4")).Select();
    app.Selection().Delete();
    QCOMPARE(sheet.Cells(2, 1).Value(), QStringLiteral("d"));
    // Writing at row 10, past the last data row, extends the sheet, so the text has ten lines with
    // rows 4 to 9 empty.
    sheet.Cells(10, 2).setValue(QStringLiteral("far"));
    // An empty string clears A2, so its text line starts with a tab.
    sheet.Cells(2, 1).setValue(QString());
    workbook.Saveas(target);
    const QStringList text = textOf(target);
    QCOMPARE(text.size(), 10);
    QCOMPARE(text[1], QStringLiteral("\t13800000001"));
    QCOMPARE(text[2], QStringLiteral("e\t13800000003"));
    QCOMPARE(text[9], QStringLiteral("\tfar"));
}

void TestSpreadsheetWrite::libreOfficeOpensSavedWorkbook()
{
    // This test needs a real spreadsheet program and is skipped when soffice is not on the PATH.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("soffice (LibreOffice) is not installed: the saved workbook is not checked by a real "
              "spreadsheet program");
    const QString source = m_dir.filePath(QStringLiteral("lo-source.xlsx"));
    const QString target = m_dir.filePath(QStringLiteral("lo-target.xlsx"));
    writeSource(source);
    runExport(source, target);
    QProcess lo;
    // The user profile is placed inside m_dir, and the CSV lands in m_dir/csv under the target's
    // base name.
    lo.start(soffice,
             {QStringLiteral("-env:UserInstallation=file://") + m_dir.filePath(QStringLiteral("profile")),
              QStringLiteral("--headless"), QStringLiteral("--convert-to"),
              QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"), QStringLiteral("--outdir"),
              m_dir.filePath(QStringLiteral("csv")), target});
    QVERIFY(lo.waitForFinished(240000));
    QFile csv(m_dir.filePath(QStringLiteral("csv/lo-target.csv")));
    // If the CSV is missing, the failure message shows what soffice wrote to standard error.
    QVERIFY2(csv.open(QIODevice::ReadOnly), lo.readAllStandardError().constData());
    // LibreOffice quotes text cells; the quotes are not what is checked
    const QStringList lines = QString::fromUtf8(csv.readAll())
                                  .remove(QLatin1Char('"'))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Four lines, as in exportRoundTrip: the header and rows a, b and e; the b line is counted but
    // its content is not compared.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("name,mobile,,,,"));
    QCOMPARE(lines[1], QStringLiteral("a,13800000001,广东,深圳 ,<&>,13800000001"));
    QCOMPARE(lines[3], QStringLiteral("e,13800000003,广东,深圳 ,<&>,13800000003"));
}

void TestSpreadsheetWrite::workersInParallel()
{
    const QString source = m_dir.filePath(QStringLiteral("parallel.xlsx"));
    writeSource(source);
    // Four threads each run their own BuiltinApplication on the same source. Each writes its index
    // into C1 and saves to its own target, and its own textOf file follows from that name.
    std::vector<std::thread> workers;
    std::vector<QStringList> results(4);
    for (int i = 0; i < 4; ++i) {
        // i is captured by value and everything else by reference. results is sized before any
        // thread starts and each thread writes only its own slot.
        workers.emplace_back([&, i] {
            const QString target = m_dir.filePath(QStringLiteral("parallel-%1.xlsx").arg(i));
            BuiltinApplication app;
            Workbook& workbook = app.WorkBooks().Open(source);
            app.WorkSheets(1).Cells(1, 3).setValue(QString::number(i));
            workbook.Saveas(target);
            app.Quit();
            results[std::size_t(i)] = textOf(target);
        });
    }
    // Every thread is joined first, so the comparisons run on the test thread once all results are
    // in.
    for (auto& w : workers)
        w.join();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(results[std::size_t(i)].value(0), QStringLiteral("name\tmobile\t%1").arg(i));
}

void TestSpreadsheetWrite::writtenTextsReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QStringLiteral("plain <&> text");
    QTest::newRow("two-byte") << QStringLiteral("café ß");
    QTest::newRow("chinese") << QStringLiteral("中国移动 全球通");
    QTest::newRow("beyond the BMP") << QStringLiteral("a 😀 b 𠀀");
    // A high surrogate with nothing after it is not valid UTF-16; its expected value is whatever a
    // UTF-8 round trip makes of it.
    QTest::newRow("lone surrogate") << (QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y"));
    QTest::newRow("empty") << QString();
}

// A written text reads back as its UTF-8 form does, before and after saving.
void TestSpreadsheetWrite::writtenTextsReadBack()
{
    QFETCH(QString, text);
    // Converting to UTF-8 and back gives the form a cell is expected to hold; for valid text this
    // equals the text itself.
    const QString expected = QString::fromUtf8(text.toUtf8());
    const QString source = m_dir.filePath(QStringLiteral("texts.xlsx"));
    const QString target = m_dir.filePath(QStringLiteral("texts-out.xlsx"));
    writeSource(source);
    {
        BuiltinApplication app;
        Workbook& workbook = app.WorkBooks().Open(source);
        Worksheet& sheet = app.WorkSheets(1);
        // The same text goes into C2 and C4 with a different one in C3 between them. Both are
        // checked in memory before saving and again from the saved file.
        sheet.Cells(2, 3).setValue(text);
        sheet.Cells(3, 3).setValue(QStringLiteral("other"));
        sheet.Cells(4, 3).setValue(text);
        QCOMPARE(sheet.Cells(2, 3).Value(), expected);
        QCOMPARE(sheet.Cells(4, 3).Value(), expected);
        workbook.Saveas(target);
        app.Quit();
    }
    // A second application reads the saved target afresh, so these checks see the file and not the
    // first application's memory.
    BuiltinApplication app;
    app.WorkBooks().Open(target);
    Worksheet& sheet = app.WorkSheets(1);
    QCOMPARE(sheet.Cells(2, 3).Value(), expected);
    QCOMPARE(sheet.Cells(3, 3).Value(), QStringLiteral("other"));
    QCOMPARE(sheet.Cells(4, 3).Value(), expected);
}

QTEST_GUILESS_MAIN(TestSpreadsheetWrite)
#include "tst_spreadsheet_write.moc"
