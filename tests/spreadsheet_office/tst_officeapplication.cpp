/*
 * Tests OfficeApplication, the application that drives the office, on workbooks copied into a
 * temporary folder. One OfficeApplication is started in initTestCase and shared by every test.
 * cleanupTestCase quits it and checks that its process has ended. Because of that, each test opens
 * a workbook through m_app, works through WorkSheets and Selection, and closes the book before the
 * next test runs. officeRows reads a sheet back by having the office save it as text with format
 * 42 and parsing that with readTextRows. Several tests also compare against BuiltinApplication
 * through builtinRows, so both applications must give the same rows.
 */
#include "ExportScan.h"
#include "OfficeTestSupport.h"

#include "spreadsheet/BuiltinApplication.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/office/OfficeApplication.h"
#include "spreadsheet/office/OfficeWorkbook.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/table/XCell.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace spreadsheet;
using Rows = QList<QStringList>;

namespace
{

// SHA-256 of the whole file, or an empty array when it cannot be opened; comparing it before and
// after a test shows whether a source file was changed at all.
QByteArray hashOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

// Leading bytes of a file, compared with a format signature; an unreadable file gives an empty
// array, so the comparison fails instead of crashing.
QByteArray headOf(const QString& path, int bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(bytes) : QByteArray();
}

// Builds one row of cells from UTF-8 literals, which the Chinese test data needs.
QStringList L(std::initializer_list<const char*> cells)
{
    QStringList result;
    for (const char* c : cells)
        result << QString::fromUtf8(c);
    return result;
}

// Sheet 1 of export-source.xls as text; the cell that holds "第一行\n第二行" (see readsSeeQueuedChanges)
// appears here with a space in place of the line break.
Rows sourceSheetRows()
{
    return {
        L({"姓名", "手机", "日期", "备注"}),
        L({"张三", "13800138000", "2024-01-15", "第一行 第二行"}),
        L({"李四", "13912345678", "2024-02-29", "12.5"}),
        L({"王五", "13800138000", "", "\"引号\""}),
        L({"赵六", "13800138000", "", ""}),
        L({"钱七", "1391234567", "", ""}),
        L({"孙八", "15000001111", "2023-12-31", ""}),
        L({"周九", "13912345678", "", ""}),
    };
}

} // namespace

class TestOfficeApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void importsWhatTheEngineRefuses_data();
    void importsWhatTheEngineRefuses();
    void sameTextAsTheEngine_data();
    void sameTextAsTheEngine();
    void missingSheetIsAnError();
    void noLockFileAndSourceUnchanged();
    void pathsOutsideAscii();
    void readsSeeQueuedChanges();
    void badAddressesAreErrors();
    void exportKeepsFormatting_data();
    void exportKeepsFormatting();
    void biff5IsWrittenAsBiff8();
    void failedSaveLeavesNothing();
    void missingFileIsAnError();

private:
    // Opens the workbook, saves the numbered sheet as text, closes the book and then parses the
    // text; the fixed file name is removed afterwards so the next call starts clean.
    Rows officeRows(const QString& workbook, int sheet);

    // Holds every copied workbook and text output; it is removed with the test object.
    QTemporaryDir m_dir;
    // Stays null when initTestCase stops before starting the office, which cleanupTestCase checks.
    std::unique_ptr<OfficeApplication> m_app;
};

void TestOfficeApplication::initTestCase()
{
    SKIP_WITHOUT_OFFICE();
    QVERIFY(m_dir.isValid());
    // One office for the whole test: starting one is what takes time.
    m_app = std::make_unique<OfficeApplication>();
    // A started office must report a positive process id for a process that is still alive.
    QVERIFY(m_app->officeProcessId() > 0);
    QVERIFY(!processGone(m_app->officeProcessId()));
}

void TestOfficeApplication::cleanupTestCase()
{
    if (!m_app)
        return;
    // Taken before Quit because Quit resets officeProcessId to 0, as the next check requires.
    const long long pid = m_app->officeProcessId();
    m_app->Quit();
    QCOMPARE(m_app->officeProcessId(), 0);
    QVERIFY(processGone(pid));
}

Rows TestOfficeApplication::officeRows(const QString& workbook, int sheet)
{
    Workbook& book = m_app->WorkBooks().Open(workbook);
    const QString text = m_dir.filePath(QStringLiteral("office.txt"));
    // The sheet is saved before book.Close(), since the sheet comes from the open book.
    m_app->WorkSheets(sheet).SaveAs(text, 42);
    book.Close();
    const Rows rows = readTextRows(text);
    QFile::remove(text);
    return rows;
}

// The rows are what LibreOffice 7.4's own text export of each file gives
// (soffice --convert-to with the tab-separated text filter), in the import's
// format, where a line break inside a cell is one space.
void TestOfficeApplication::importsWhatTheEngineRefuses_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Rows>("rows");

    QTest::newRow("HTML table named .xls")
        << QStringLiteral("html-table.xls")
        << Rows{L({"姓名", "手机号码", "金额"}), L({"张三", "13800138000", "12.5"}),
                L({"李四", "13912345678", ""}), L({"王&五", "15000001111", "-3"})};
    QTest::newRow("XML Spreadsheet 2003 named .xls")
        << QStringLiteral("xml2003.xls")
        << Rows{L({"名称", "号码", "备注"}), L({"甲", "13800138000", "第一行 第二行"}), L({"", "", ""}),
                L({"乙", "013912345678", ""})};
}

// The built-in engine must refuse to open the file, and the office must still read it into the
// expected rows.
void TestOfficeApplication::importsWhatTheEngineRefuses()
{
    QFETCH(QString, file);
    QFETCH(Rows, rows);
    const QString path = copyTestFile(file, m_dir.path());
    BuiltinApplication engine;
    // A SpreadsheetError from Open is the engine's refusal; any other outcome fails the test.
    QVERIFY_THROWS_EXCEPTION(SpreadsheetError, engine.WorkBooks().Open(path));
    QCOMPARE(officeRows(path, 1), rows);
}

void TestOfficeApplication::sameTextAsTheEngine_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("sheet");
    QTest::addColumn<Rows>("rows");
    // Sheet 2 of the same file holds a single cell, so both sheet numbers are covered.
    QTest::newRow("BIFF8, sheet 1") << QStringLiteral("export-source.xls") << 1 << sourceSheetRows();
    QTest::newRow("BIFF8, sheet 2") << QStringLiteral("export-source.xls") << 2 << Rows{L({"不变"})};
    QTest::newRow("BIFF5 in code page 936")
        << QStringLiteral("biff5-cp936.xls") << 1
        << Rows{L({"姓名", "手机", "城市"}), L({"张三", "13800138000", "北京"}),
                L({"李四", "13912345678", "上海"}), L({"王五", "15000001111", ""})};
}

// The same copy is read by both applications and must give identical rows.
void TestOfficeApplication::sameTextAsTheEngine()
{
    QFETCH(QString, file);
    QFETCH(int, sheet);
    QFETCH(Rows, rows);
    const QString path = copyTestFile(file, m_dir.path());
    QCOMPARE(officeRows(path, sheet), rows);
    QCOMPARE(builtinRows(path, sheet, m_dir.path()), rows);
}

void TestOfficeApplication::missingSheetIsAnError()
{
    const QString path = copyTestFile(QStringLiteral("export-source.xls"), m_dir.path());
    Workbook& book = m_app->WorkBooks().Open(path);
    // With two sheets, 3 is past the end and 0 and -1 are below 1; each must throw with a message
    // naming the number, e.g. "there is no worksheet 3 (the workbook has 2)".
    for (int n : {3, 0, -1}) {
        try {
            m_app->WorkSheets(n);
            QFAIL(qPrintable(QStringLiteral("worksheet %1 was handed out").arg(n)));
        } catch (const SpreadsheetError& e) {
            QVERIFY2(
                e.message().contains(QStringLiteral("there is no worksheet %1 (the workbook has 2)").arg(n)),
                qPrintable(e.message()));
        }
    }
    // The failed lookups leave the open workbook usable: sheet 2 still reads 不变.
    QCOMPARE(m_app->WorkSheets(2).cellValue(1, 1), QStringLiteral("不变"));
    book.Close();
    // After Close no workbook is open, so even sheet 1 is an error.
    QVERIFY_THROWS_EXCEPTION(SpreadsheetError, m_app->WorkSheets(1));
}

// The copy sits alone in its own folder, so the folder listing (hidden entries included) shows any
// lock or temporary file next to it, and the hash shows whether the edits reached the file.
void TestOfficeApplication::noLockFileAndSourceUnchanged()
{
    QTemporaryDir folder;
    const QString path =
        copyTestFile(QStringLiteral("export-source.xls"), folder.path(), QStringLiteral("名单.xls"));
    const QByteArray before = hashOf(path);
    const QStringList alone{QStringLiteral("名单.xls")};
    const auto entries = [&] {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };

    Workbook& book = m_app->WorkBooks().Open(path);
    QCOMPARE(entries(), alone);
    Worksheet& sheet = m_app->WorkSheets(1);
    // An edit and a row deletion that must never be written back to the source.
    sheet.setCellValue(2, 5, QStringLiteral("changed"));
    sheet.Rows().item(QStringLiteral("3:3")).Select();
    m_app->Selection().Delete();
    // The text goes into m_dir, not into folder, so the listing still holds only the workbook.
    sheet.SaveAs(m_dir.filePath(QStringLiteral("sheet.txt")), 42);
    QCOMPARE(entries(), alone);
    book.Close();
    QCOMPARE(entries(), alone);
    QCOMPARE(hashOf(path), before);
}

void TestOfficeApplication::pathsOutsideAscii()
{
    // Spaces, '#' and Chinese characters in both the folder name and the file names; each output
    // must land at exactly the path given.
    QDir(m_dir.path()).mkdir(QStringLiteral("名单 目录"));
    const QString folder = m_dir.filePath(QStringLiteral("名单 目录"));
    const QString path =
        copyTestFile(QStringLiteral("html-table.xls"), folder, QStringLiteral("数据 #1.xls"));
    Workbook& book = m_app->WorkBooks().Open(path);
    const QString text = folder + QStringLiteral("/文本 #1.txt");
    m_app->WorkSheets(1).SaveAs(text, 42);
    const QString saved = folder + QStringLiteral("/导出 #1.xls");
    book.Saveas(saved);
    book.Close();
    // Row index 1 is the first data row of html-table.xls, whose first cell is 张三.
    QCOMPARE(readTextRows(text).value(1).value(0), QStringLiteral("张三"));
    // The same eight leading bytes as the .xls row of exportKeepsFormatting_data.
    QCOMPARE(headOf(saved, 8), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

// Reads must show edits that have not yet been sent to the office. Trace: deleting rows 2:3 (张三,
// 李四) leaves 王五, 赵六, 钱七 in rows 2 to 4. Then 新 goes into 王五's row, 留 into 钱七's row, and 赵六 is
// cleared.
void TestOfficeApplication::readsSeeQueuedChanges()
{
    const QString path = copyTestFile(QStringLiteral("export-source.xls"), m_dir.path());
    Workbook& book = m_app->WorkBooks().Open(path);
    Worksheet& sheet = m_app->WorkSheets(1);
    QCOMPARE(sheet.Cells(2, 2).Value(), QStringLiteral("13800138000"));
    // Value keeps the line break inside the cell, unlike the text export, which gives a space.
    QCOMPARE(sheet.Cells(2, 4).Value(), QStringLiteral("第一行\n第二行"));
    QCOMPARE(sheet.Cells(2, 3).Value(), QStringLiteral("2024-01-15"));
    // A cell far outside the used area reads as an empty string, not as an error.
    QCOMPARE(sheet.Cells(100, 100).Value(), QString());

    sheet.Rows().item(QStringLiteral("2:3")).Select();
    m_app->Selection().Delete();
    // After the deletion, row 4 (王五) has moved up to row 2.
    QCOMPARE(sheet.Cells(2, 1).Value(), QStringLiteral("王五"));
    sheet.Cells(2, 6).setValue(QStringLiteral("新"));
    sheet.Cells(4, 6).setValue(QStringLiteral("留"));
    sheet.Cells(3, 1).setValue(QString());
    QCOMPARE(sheet.Cells(2, 6).Value(), QStringLiteral("新"));
    QCOMPARE(sheet.Cells(3, 1).Value(), QString());
    // The selection stays on the same rows, as after deleting by hand; the
    // write to a deleted row goes with it.
    m_app->Selection().Delete();
    // The second Delete removes rows 2:3 again (王五 with 新, and the cleared 赵六), so 钱七 moves up to
    // row 2 and keeps 留.
    QCOMPARE(sheet.Cells(2, 1).Value(), QStringLiteral("钱七"));
    QCOMPARE(sheet.Cells(2, 6).Value(), QStringLiteral("留"));

    // Once sent to the office the sheet shows the same.
    const QString text = m_dir.filePath(QStringLiteral("edited.txt"));
    sheet.SaveAs(text, 42);
    const Rows rows = readTextRows(text);
    // Header, 钱七, 孙八 and 周九 remain; writing column 6 makes every row six cells wide.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[1], L({"钱七", "1391234567", "", "", "", "留"}));
    QCOMPARE(rows[2], L({"孙八", "15000001111", "2023-12-31", "", "", ""}));
    // Sending the changes to the office does not change what reads return.
    QCOMPARE(sheet.Cells(2, 1).Value(), QStringLiteral("钱七"));
    book.Close();
}

void TestOfficeApplication::badAddressesAreErrors()
{
    const QString path = copyTestFile(QStringLiteral("export-source.xls"), m_dir.path());
    Workbook& book = m_app->WorkBooks().Open(path);
    Worksheet& sheet = m_app->WorkSheets(1);
    // No number column was found: column 0.
    QVERIFY_THROWS_EXCEPTION(SpreadsheetError, sheet.Cells(1, 0).Value());
    QVERIFY_THROWS_EXCEPTION(SpreadsheetError, sheet.Cells(0, 1).setValue(QStringLiteral("x")));
    // Row references that must be rejected: zero, a reversed range, letters, a single number
    // without a colon, and row 1048577.
    for (const char* reference : {"0:0", "3:2", "a:b", "7", "1048577:1048577"})
        QVERIFY_THROWS_EXCEPTION(SpreadsheetError, sheet.Rows().item(QString::fromLatin1(reference)));
    // Nothing has been selected in this test, so Delete on the selection throws.
    QVERIFY_THROWS_EXCEPTION(SpreadsheetError, m_app->Selection().Delete());
    // Format 6 is not accepted by SaveAs here.
    QVERIFY_THROWS_EXCEPTION(SpreadsheetError, sheet.SaveAs(m_dir.filePath(QStringLiteral("x.csv")), 6));
    book.Close();
    // The sheet reference obtained before Close now throws instead of reading.
    QVERIFY_THROWS_EXCEPTION(SpreadsheetError, sheet.Cells(1, 1).Value());
}

void TestOfficeApplication::exportKeepsFormatting_data()
{
    // Each row gives an output name and the leading bytes its file must start with.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("signature");
    QTest::newRow(".xls") << QStringLiteral("归属地_export.xls")
                          << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    QTest::newRow(".xlsx") << QStringLiteral("归属地_export.xlsx") << QByteArray("PK\x03\x04", 4);
}

// After the export, the source hash must be unchanged and the output must have the expected
// signature. Both applications must read the expected rows back, and sheet 2 must still hold 不变.
// The formatting is then checked through the office's own document.
void TestOfficeApplication::exportKeepsFormatting()
{
    using namespace com::sun::star;
    QFETCH(QString, target);
    QFETCH(QByteArray, signature);
    const QString source = copyTestFile(QStringLiteral("export-source.xls"), m_dir.path());
    const QByteArray before = hashOf(source);
    const QString saved = m_dir.filePath(target);
    // Removes any output left by an earlier run, so a stale file cannot pass the checks.
    QFile::remove(saved);

    runExport(*m_app, sourceExportJob(source, saved));

    QCOMPARE(hashOf(source), before);
    QCOMPARE(headOf(saved, signature.size()), signature);
    // Read back by the other application, and by the office itself.
    QCOMPARE(builtinRows(saved, 1, m_dir.path()), sourceExportExpectedRows());
    QCOMPARE(builtinRows(saved, 2, m_dir.path()), Rows{L({"不变"})});
    QCOMPARE(officeRows(saved, 1), sourceExportExpectedRows());

    // The office's Open returns an OfficeWorkbook here, which is what gives access to document().
    auto& book = static_cast<OfficeWorkbook&>(m_app->WorkBooks().Open(saved));
    const uno::Reference<container::XIndexAccess> sheets(book.document()->getSheets(), uno::UNO_QUERY_THROW);
    const uno::Reference<sheet::XSpreadsheet> sheet(sheets->getByIndex(0), uno::UNO_QUERY_THROW);
    // getCellByPosition takes column then row, both counted from zero, so (2, 4) is column C, row
    // 5.
    const auto property = [&](int column, int row, const char* name) {
        const uno::Reference<beans::XPropertySet> cell(sheet->getCellByPosition(column, row),
                                                       uno::UNO_QUERY_THROW);
        return cell->getPropertyValue(rtl::OUString::createFromAscii(name));
    };
    // The bold yellow header, and the red cell that moved up from row 7.
    QCOMPARE(property(0, 0, "CharWeight").get<float>(), 150.0f);
    QCOMPARE(property(0, 0, "CellBackColor").get<sal_Int32>(), sal_Int32(0xFFFF00));
    // The red cell is now at zero-based row 4, two rows above where it started (row 7).
    QCOMPARE(property(2, 4, "CellBackColor").get<sal_Int32>(), sal_Int32(0xFF0000));
    // The cell above the red one must read -1, the value an unfilled cell reports here, not red.
    QCOMPARE(property(2, 3, "CellBackColor").get<sal_Int32>(), sal_Int32(-1));
    // A data cell must read 100, not the header's bold 150.
    QCOMPARE(property(4, 1, "CharWeight").get<float>(), 100.0f);
    book.Close();
}

// A BIFF5 workbook is edited and saved as .xls. The output must be BIFF8 and still hold the old
// data plus the new cell.
void TestOfficeApplication::biff5IsWrittenAsBiff8()
{
    const QString source = copyTestFile(QStringLiteral("biff5-cp936.xls"), m_dir.path());
    const QString saved = m_dir.filePath(QStringLiteral("归属地_biff5.xls"));
    Workbook& book = m_app->WorkBooks().Open(source);
    m_app->WorkSheets(1).Cells(2, 4).setValue(QStringLiteral("移动"));
    book.Saveas(saved);
    book.Close();
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));
    // BIFF8 keeps its records in a stream named "Workbook", BIFF5 in "Book".
    QVERIFY(bytes.contains(QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16)));
    const Rows rows = builtinRows(saved, 1, m_dir.path());
    // Writing column 4 in row 2 adds 移动 there and makes each row four cells wide; 王五's row below
    // is padded with empty cells.
    QCOMPARE(rows.value(1), L({"张三", "13800138000", "北京", "移动"}));
    QCOMPARE(rows.value(3), L({"王五", "15000001111", "", ""}));
}

// A save into a folder that does not exist must throw with the file name and leave neither the
// target nor any ".*.part" file in m_dir.
void TestOfficeApplication::failedSaveLeavesNothing()
{
    const QString path = copyTestFile(QStringLiteral("export-source.xls"), m_dir.path());
    Workbook& book = m_app->WorkBooks().Open(path);
    const QString target = m_dir.filePath(QStringLiteral("no such folder/out.xls"));
    try {
        book.Saveas(target);
        QFAIL("saved into a missing folder");
    } catch (const SpreadsheetError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("out.xls")), qPrintable(e.message()));
    }
    // The book is still open after the failed save and must be closed before the folder is
    // checked.
    book.Close();
    QVERIFY(!QFile::exists(target));
    const QStringList left =
        QDir(m_dir.path()).entryList(QStringList{QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
}

void TestOfficeApplication::missingFileIsAnError()
{
    const QString path = m_dir.filePath(QStringLiteral("gone.xls"));
    try {
        m_app->WorkBooks().Open(path);
        QFAIL("a missing file was opened");
    } catch (const SpreadsheetError& e) {
        // The message must be exactly what fileMessage builds for this path and reason.
        QCOMPARE(e.message(), fileMessage(path, QStringLiteral("the file does not exist")));
    }
    // A directory given as the workbook path is also an error.
    QVERIFY_THROWS_EXCEPTION(SpreadsheetError, m_app->WorkBooks().Open(m_dir.path()));
}

QTEST_GUILESS_MAIN(TestOfficeApplication)
#include "tst_officeapplication.moc"
