/*
 * Checks BuiltinApplication on small generated xlsx files and on files from the source tree, each
 * read back as the text lines SaveAs writes. The checks cover how each kind of cell and number
 * format is shown, how the used range is found and how sheets are numbered. They also cover which
 * inputs throw SpreadsheetError, and which throw its subtype UnsupportedJobError, the one that
 * lets another application try the job. saveSheet does the open, save, close and read-back for
 * most tests. Every file goes into one QTemporaryDir owned by the test object.
 */
#include "WorkbookMaker.h"

#include "spreadsheet/ApplicationRegistry.h"
#include "spreadsheet/BuiltinApplication.h"
#include "spreadsheet/SpreadsheetError.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace spreadsheet;

namespace
{

// A cell's s attribute indexes cellXfs, so s=1 picks numFmtId 9, s=2 picks 2, s=3 the custom 164
// (yyyy-mm-dd), s=4 picks 49 and s=5 picks 20. The "number formats" row depends on this order.
const QByteArray kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></numFmts>"
    "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"9\"/><xf numFmtId=\"2\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"49\"/><xf numFmtId=\"20\"/></cellXfs></styleSheet>";

// Index 0 is plain and index 1 has two rich runs read as "rich text". Index 2 carries a phonetic
// run that is not part of the expected value. Index 3 holds encoded break characters that come out
// as spaces.
const QByteArray kSharedStrings =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"4\" uniqueCount=\"4\">"
    "<si><t>plain</t></si>"
    "<si><r><rPr><b/></rPr><t>rich </t></r><r><t xml:space=\"preserve\">text</t></r></si>"
    "<si><t>\xe5\xb9\xbf\xe4\xb8\x9c</t><rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh></si>"
    "<si><t>line_x000D_&#10;break&amp;tab\t.</t></si></sst>";

QStringList saveSheet(const QString& file, int sheet)
{
    // A fresh application per call, so no workbook or setting carries over between reads.
    BuiltinApplication app;
    app.setDisplayAlerts(false);
    Workbook& workbook = app.WorkBooks().Open(file);
    const QString text = file + QStringLiteral(".txt");
    // The sheet number is 1-based; the text is written next to the workbook with format 42 and
    // read back by readUnicodeText as one string per line.
    app.WorkSheets(sheet).SaveAs(text, 42);
    workbook.Close();
    app.Quit();
    return readUnicodeText(text);
}

} // namespace

class TestSpreadsheetRead : public QObject
{
    Q_OBJECT

private slots:
    void cellKinds_data();
    void cellKinds();
    void usedRangeFromA1();
    void sheetsByNumber();
    void libreOfficeWorkbook();
    void xlsWorkbook();
    void xlsxIsNotSavedUnderAnXlsName();
    void badInput_data();
    void badInput();
    void declaredDimensionIsNotAllocated();
    void cellValuesThroughInterface();
    void factoryGivesBuiltinFirst();

private:
    // Shared by all tests; each test uses its own file names inside it.
    QTemporaryDir m_dir;
};

void TestSpreadsheetRead::cellKinds_data()
{
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<QByteArray>("workbookPr");
    QTest::addColumn<QString>("expected");
    QTest::newRow("shared strings and rich text")
        << QByteArray("<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" "
                      "t=\"s\"><v>2</v></c>")
        << QByteArray() << QStringLiteral("plain\trich text\t广东");
    QTest::newRow("line breaks and tabs become spaces")
        << QByteArray("<c r=\"A1\" t=\"s\"><v>3</v></c>") << QByteArray()
        << QStringLiteral("line  break&tab .");
    QTest::newRow("inline strings of streaming writers")
        << QByteArray("<c r=\"A1\" t=\"inlineStr\"><is><t>inline &lt;1&gt;</t></is></c>"
                      "<c r=\"B1\" t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r></is></c>")
        << QByteArray() << QStringLiteral("inline <1>\tab");
    // 0.30000000000000004 is expected as 0.3, while the 11-digit integer and 1E+20 keep their
    // written form.
    QTest::newRow("numbers as General")
        << QByteArray("<c r=\"A1\"><v>13812345678</v></c><c r=\"B1\"><v>0.30000000000000004</v></c>"
                      "<c r=\"C1\" t=\"n\"><v>1E+20</v></c><c r=\"D1\"><v>-42</v></c>")
        << QByteArray() << QStringLiteral("13812345678\t0.3\t1E+20\t-42");
    // E1 has a formula but no cached value, so it adds no field: the line ends after D1 with no
    // trailing tab.
    QTest::newRow("booleans errors formulas")
        << QByteArray(
               "<c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"e\"><v>#N/A</v></c>"
               "<c r=\"C1\"><f>1+1</f><v>2</v></c><c r=\"D1\" t=\"str\"><f>\"x\"&amp;\"y\"</f><v>xy</v></c>"
               "<c r=\"E1\"><f>A1</f></c>")
        << QByteArray() << QStringLiteral("TRUE\t#N/A\t2\txy");
    // Through kStyles: 0.25 as 25%, 3.14159 as 3.14, serial 45444 as 2024-06-01, the integer kept
    // whole, and 0.75 of a day as 18:00.
    QTest::newRow("number formats")
        << QByteArray("<c r=\"A1\" s=\"1\"><v>0.25</v></c><c r=\"B1\" s=\"2\"><v>3.14159</v></c>"
                      "<c r=\"C1\" s=\"3\"><v>45444</v></c><c r=\"D1\" s=\"4\"><v>13812345678</v></c>"
                      "<c r=\"E1\" s=\"5\"><v>0.75</v></c>")
        << QByteArray() << QStringLiteral("25%\t3.14\t2024-06-01\t13812345678\t18:00");
    // In the 1904 date system, serial 0 is the first day of 1904.
    QTest::newRow("1904 date system")
        << QByteArray("<c r=\"A1\" s=\"3\"><v>0</v></c>") << QByteArray("<workbookPr date1904=\"1\"/>")
        << QStringLiteral("1904-01-01");
    // Cells without an r attribute take the next column, A then B.
    QTest::newRow("cells without references")
        << QByteArray("<c t=\"inlineStr\"><is><t>a</t></is></c><c><v>2</v></c>") << QByteArray()
        << QStringLiteral("a\t2");
}

void TestSpreadsheetRead::cellKinds()
{
    QFETCH(QByteArray, cells);
    QFETCH(QByteArray, workbookPr);
    QFETCH(QString, expected);
    // Spaces in the data tag become underscores in the file name.
    const QString file = m_dir.filePath(QStringLiteral("kinds-%1.xlsx")
                                            .arg(QString::fromUtf8(QTest::currentDataTag()))
                                            .replace(QLatin1Char(' '), QLatin1Char('_')));
    WorkbookParts parts;
    parts.sheets << sheetXml("<row r=\"1\">" + cells + "</row>");
    parts.sharedStrings = kSharedStrings;
    parts.styles = kStyles;
    parts.workbookPr = workbookPr;
    writeXlsx(file, parts);
    QCOMPARE(saveSheet(file, 1), QStringList{expected});
}

void TestSpreadsheetRead::usedRangeFromA1()
{
    const QString file = m_dir.filePath(QStringLiteral("sparse.xlsx"));
    WorkbookParts parts;
    // Output starts at A1 though the first value is in C2, so rows 1 and 3 become empty lines of
    // three fields. Columns run to C, the widest valued cell, which is why B4 gives "\t2\t".
    parts.sheets << sheetXml("<row r=\"2\"><c r=\"C2\"><v>1</v></c></row>"
                             "<row r=\"4\"><c r=\"B4\"><v>2</v></c><c r=\"E4\" s=\"0\"/></row>");
    writeXlsx(file, parts);
    // the styled empty E4 does not widen the range
    QCOMPARE(saveSheet(file, 1), (QStringList{QStringLiteral("\t\t"), QStringLiteral("\t\t1"),
                                              QStringLiteral("\t\t"), QStringLiteral("\t2\t")}));
}

void TestSpreadsheetRead::sheetsByNumber()
{
    const QString file = m_dir.filePath(QStringLiteral("three.xlsx"));
    WorkbookParts parts;
    // Sheet 1 has no rows and saves to an empty list.
    parts.sheets << sheetXml({}) << sheetXml("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")
                 << sheetXml("<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>");
    writeXlsx(file, parts);
    QCOMPARE(saveSheet(file, 1), QStringList());
    QCOMPARE(saveSheet(file, 2), QStringList{QStringLiteral("2")});
    QCOMPARE(saveSheet(file, 3), QStringList{QStringLiteral("3")});

    BuiltinApplication app;
    app.WorkBooks().Open(file);
    try {
        // Sheets are numbered from 1; 4 is past the end and 0 is before the start, and both throw;
        // the message names the number and the file.
        app.WorkSheets(4);
        QFAIL("a fourth sheet was handed out");
    } catch (const SpreadsheetError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("no worksheet 4")), qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("three.xlsx")));
    }
    QVERIFY_THROWS_EXCEPTION(SpreadsheetError, app.WorkSheets(0));
}

void TestSpreadsheetRead::libreOfficeWorkbook()
{
    // The data directory comes from the ZELKA_SOURCE_DIR environment variable; the expected text
    // has five lines.
    const QString data =
        QString::fromLocal8Bit(qgetenv("ZELKA_SOURCE_DIR")) + QStringLiteral("/tests/spreadsheet/data");
    QStringList expected = readUnicodeText(data + QStringLiteral("/libreoffice-kinds.expected.txt"));
    QCOMPARE(expected.size(), 5);
    QFile::copy(data + QStringLiteral("/libreoffice-kinds.xlsx"), m_dir.filePath(QStringLiteral("lo.xlsx")));
    QCOMPARE(saveSheet(m_dir.filePath(QStringLiteral("lo.xlsx")), 1), expected);
}

void TestSpreadsheetRead::xlsWorkbook()
{
    const QString data =
        QString::fromLocal8Bit(qgetenv("ZELKA_SOURCE_DIR")) + QStringLiteral("/tests/spreadsheet/data");
    // FreeXL reports BIFF boolean cells as empty: the one difference from LibreOffice.
    QStringList expected = readUnicodeText(data + QStringLiteral("/libreoffice-kinds.expected.txt"));
    QCOMPARE(expected.size(), 5);
    // chop drops trailing characters, so these two expected lines must end with the boolean cell.
    expected[1].chop(4); // TRUE
    expected[2].chop(5); // FALSE
    QFile::copy(data + QStringLiteral("/libreoffice-kinds.xls"), m_dir.filePath(QStringLiteral("lo.xls")));
    QCOMPARE(saveSheet(m_dir.filePath(QStringLiteral("lo.xls")), 1), expected);

    BuiltinApplication app;
    Workbook& workbook = app.WorkBooks().Open(m_dir.filePath(QStringLiteral("lo.xls")));
    QCOMPARE(app.WorkSheets(1).Cells(2, 2).Value(), QStringLiteral("13812345678"));
    // The .xls workbook can be read, but setting a cell or saving throws UnsupportedJobError, and
    // no file is written.
    QVERIFY_THROWS_EXCEPTION(UnsupportedJobError,
                             app.WorkSheets(1).Cells(2, 5).setValue(QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(UnsupportedJobError, workbook.Saveas(m_dir.filePath(QStringLiteral("out.xls"))));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("out.xls"))));
}

void TestSpreadsheetRead::xlsxIsNotSavedUnderAnXlsName()
{
    // An .xls name must hold an .xls workbook: the engine hands the save on
    // instead of writing a package that spreadsheet programs would refuse.
    const QString file = m_dir.filePath(QStringLiteral("named.xlsx"));
    WorkbookParts parts;
    parts.sheets << sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    writeXlsx(file, parts);
    BuiltinApplication app;
    Workbook& workbook = app.WorkBooks().Open(file);
    app.WorkSheets(1).Cells(1, 2).setValue(QStringLiteral("x"));
    // The extension is refused in either case.
    for (const QString& name : {QStringLiteral("out.xls"), QStringLiteral("OUT.XLS")}) {
        QVERIFY_THROWS_EXCEPTION(UnsupportedJobError, workbook.Saveas(m_dir.filePath(name)));
        QVERIFY(!QFile::exists(m_dir.filePath(name)));
    }
    // The .xlsx save keeps the edit, so row 1 reads 1 then x.
    workbook.Saveas(m_dir.filePath(QStringLiteral("out.xlsx")));
    QCOMPARE(saveSheet(m_dir.filePath(QStringLiteral("out.xlsx")), 1), QStringList{QStringLiteral("1\tx")});
}

void TestSpreadsheetRead::badInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // whether another application may try the file (a damaged or hostile
    // workbook is reported, never handed on)
    QTest::addColumn<bool>("handsOn");

    WorkbookParts good;
    // 4000 repeated characters give the sheet entry a body for the byte flip below.
    good.sheets << sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + QByteArray(4000, 'x') +
                            "</t></is></c></row>");
    const QString goodPath = m_dir.filePath(QStringLiteral("good.xlsx"));
    writeXlsx(goodPath, good);
    QFile goodFile(goodPath);
    goodFile.open(QIODevice::ReadOnly);
    const QByteArray zip = goodFile.readAll();

    QByteArray crc = zip;
    // One byte 30 positions past the first occurrence of the sheet name is flipped; the read is
    // expected to report damage.
    const qsizetype sheetData = crc.indexOf("xl/worksheets/sheet1.xml") + 30;
    crc[sheetData] = char(crc[sheetData] ^ 0x55);

    WorkbookParts malformed;
    malformed.sheets << sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></row>");
    writeXlsx(m_dir.filePath(QStringLiteral("malformed.xlsx")), malformed);
    QFile malformedFile(m_dir.filePath(QStringLiteral("malformed.xlsx")));
    malformedFile.open(QIODevice::ReadOnly);

    WorkbookParts bomb;
    // 80 MiB of spaces that deflate to a small entry, expected to be refused as a zip bomb.
    bomb.sheets << sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + QByteArray(80 << 20, ' ') +
                            "</t></is></c></row>");
    writeXlsx(m_dir.filePath(QStringLiteral("bomb.xlsx")), bomb);
    QFile bombFile(m_dir.filePath(QStringLiteral("bomb.xlsx")));
    bombFile.open(QIODevice::ReadOnly);

    // The same eight leading bytes as the compound-file row, then padding and the stream name
    // EncryptedPackage spelled in two-byte characters.
    QByteArray encrypted("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    encrypted += QByteArray(1000, '\0');
    encrypted += QByteArrayLiteral("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0");
    encrypted += QByteArray(1000, '\0');

    QTest::newRow("empty") << QByteArray() << QStringLiteral("e.xlsx") << QStringLiteral("the file is empty")
                           << false;
    QTest::newRow("not a zip") << QByteArray("\x01\x02\x03\x04\x05garbage\x00\x01", 14)
                               << QStringLiteral("g.xlsx") << QStringLiteral("not a workbook of a known kind")
                               << false;
    // The first half of the good package.
    QTest::newRow("truncated zip") << zip.left(zip.size() / 2) << QStringLiteral("t.xlsx")
                                   << QStringLiteral("zip") << false;
    QTest::newRow("crc error") << crc << QStringLiteral("c.xlsx") << QStringLiteral("damaged") << false;
    QTest::newRow("malformed xml") << malformedFile.readAll() << QStringLiteral("m.xlsx")
                                   << QStringLiteral("malformed XML") << false;
    QTest::newRow("zip bomb") << bombFile.readAll() << QStringLiteral("b.xlsx") << QStringLiteral("zip bomb")
                              << false;
    QTest::newRow("encrypted") << encrypted << QStringLiteral("p.xlsx")
                               << QStringLiteral("the workbook is protected by a password") << false;
    // Only text under an .xls name is handed on; the same HTML under .xlsx is reported.
    QTest::newRow("html as xls") << QByteArray("<html><body><table><tr><td>1</td></tr></table></body></html>")
                                 << QStringLiteral("h.xls") << QStringLiteral("holds text") << true;
    QTest::newRow("csv as xls") << QByteArray("a,b,c\r\n1,2,3\r\n") << QStringLiteral("v.xls")
                                << QStringLiteral("holds text") << true;
    QTest::newRow("html as xlsx") << QByteArray(
                                         "<html><body><table><tr><td>1</td></tr></table></body></html>")
                                  << QStringLiteral("h.xlsx") << QStringLiteral("holds text") << false;
    // The eight leading bytes and 600 zero bytes; the message only has to mention .xls.
    QTest::newRow("compound file without workbook")
        << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0')
        << QStringLiteral("x.xls") << QStringLiteral(".xls") << false;
}

void TestSpreadsheetRead::badInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(bool, handsOn);
    const QString path = m_dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    const QString text = path + QStringLiteral(".txt");
    QFile::remove(text);
    BuiltinApplication app;
    try {
        app.WorkBooks().Open(path);
        app.WorkSheets(1).SaveAs(text, 42);
        QFAIL("the bad input was accepted");
    } catch (const SpreadsheetError& e) {
        // The error's type must match handsOn: UnsupportedJobError hands the file on, while any
        // other SpreadsheetError reports it.
        QCOMPARE(dynamic_cast<const UnsupportedJobError*>(&e) != nullptr, handsOn);
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        QVERIFY2(e.message().contains(name), qPrintable(e.message()));
    }
    // A rejected file must leave no text file.
    QVERIFY(!QFile::exists(text));
}

void TestSpreadsheetRead::declaredDimensionIsNotAllocated()
{
    const QString file = m_dir.filePath(QStringLiteral("dimension.xlsx"));
    WorkbookParts parts;
    parts.sheets << sheetXml(
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"3\"><c r=\"B3\"><v>2</v></c></row>", {},
        "<dimension ref=\"A1:XFD1048576\"/>");
    writeXlsx(file, parts);
    QCOMPARE(saveSheet(file, 1),
             (QStringList{QStringLiteral("1\t"), QStringLiteral("\t"), QStringLiteral("\t2")}));
}

void TestSpreadsheetRead::cellValuesThroughInterface()
{
    const QString file = m_dir.filePath(QStringLiteral("cells.xlsx"));
    WorkbookParts parts;
    parts.sheets << sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>title</t></is></c></row>"
                             "<row r=\"2\"><c r=\"B2\"><v>13812345678</v></c></row>");
    writeXlsx(file, parts);
    BuiltinApplication app;
    app.WorkBooks().Open(file);
    Worksheet& sheet = app.WorkSheets(1);
    sheet.Activate();
    QCOMPARE(sheet.Cells(1, 1).Value(), QStringLiteral("title"));
    QCOMPARE(sheet.Cells(2, 2).Value(), QStringLiteral("13812345678"));
    // A cell far past the data reads as empty rather than throwing.
    QCOMPARE(sheet.Cells(500000, 3).Value(), QString());
    // column 0 lies outside every sheet
    QVERIFY_THROWS_EXCEPTION(SpreadsheetError, sheet.Cells(1, 0).Value());
    QVERIFY_THROWS_EXCEPTION(SpreadsheetError, sheet.Rows().item(QStringLiteral("x:y")));
    // Format 6 under a .csv name is not done here and throws UnsupportedJobError.
    QVERIFY_THROWS_EXCEPTION(UnsupportedJobError, sheet.SaveAs(m_dir.filePath(QStringLiteral("c.csv")), 6));
}

void TestSpreadsheetRead::factoryGivesBuiltinFirst()
{
    // The factory's first choice is expected to be the builtin engine.
    auto app = CreateSpreadsheetApplication();
    QVERIFY(app);
    QVERIFY(dynamic_cast<BuiltinApplication*>(app.get()));
}

QTEST_GUILESS_MAIN(TestSpreadsheetRead)
#include "tst_spreadsheet_read.moc"
