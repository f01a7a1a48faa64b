/*
 * Tests TExportToExecl, which writes a new workbook from a looked-up one, adding result cells
 * after column iCol and dropping repeated rows. Record builds the TFileList the worker reads:
 * paths, number and result columns, a hash of lookup results and an optional repeat table. The
 * worker runs through RunToEnd, and SheetRows reads the written target back through the
 * spreadsheet engine as tab-joined rows. Cases check the rows written, the filled and deleted
 * counts, that source and record stay unchanged, progress and failure messages, the .xls path
 * through LibreOffice Calc, and target naming.
 */
#include "XlsxMaker.h"

#include "tests/lookup/WorkerTestSupport.h"

#include "sheets/ExportToExecl.h"
#include "sheets/RowList.h"
#include "spreadsheet/ApplicationRegistry.h"
#include "spreadsheet/office/OfficeRegistration.h"
#include "spreadsheet/office/OfficeSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace Qt::StringLiterals;

namespace
{

// A and B have results in every record built by Record; rows with A expect RA and rows with B
// expect RB.
const QString A = u"13800138000"_s;
const QString B = u"13912345678"_s;
const QString C = u"15000001111"_s;  // 11 characters, no result
const QString T10 = u"1391234567"_s; // results exist, but the export looks at 11 characters only
const QString T12 = u"139123456789"_s;
// The four result cells the export appends, in the order Result takes its text arguments after the
// number: pro, city, yys, card.
const QString RA = u"北京\t北京\t移动\t全球通"_s;
const QString RB = u"上海\t上海\t移动\t神州行"_s;

// Numeric forms of A and B, so WriteXlsx stores them as number cells rather than text.
const qlonglong nA = 13800138000;
const qlonglong nB = 13912345678;

// The brace list puts card before yys, unlike the parameter order.
std::unique_ptr<TGetData> Result(const QString& number, const QString& pro, const QString& city,
                                 const QString& yys, const QString& card)
{
    auto result = std::make_unique<TGetData>();
    *result = TGetData{number, pro, city, card, yys};
    return result;
}

// A looked-up record of the workbook at path: its number column, its own
// columns, the results of A, B and the 10- and 12-character numbers, and,
// unless repeats is empty, a repeat table with one entry per removed line.
std::unique_ptr<TFileList> Record(const QString& path, int iMobCol, int iCol, const QStringList& repeats,
                                  int lines = 3)
{
    auto file = std::make_unique<TFileList>();
    file->FilePath = path;
    file->FileName = QFileInfo(path).fileName();
    file->stat = 1;
    file->SheetPage = 1;
    file->iMobCol = iMobCol;
    file->iCol = iCol;
    // The line count only sizes the record. The first progress message carries it, 12 in progress
    // and the default 3 in failures.
    file->SLData = QStringList(lines, u"row"_s);
    file->objdata = std::make_unique<TResultHash>();
    // A is added twice, so the hash holds a duplicate key. T10 and T12 get results, so only their
    // length keeps their rows from being filled.
    for (const QString& n : {A, A, B, T10, T12}) {
        const bool a = n == A;
        file->objdata->Add(n, Result(n, a ? u"北京"_s : u"上海"_s, a ? u"北京"_s : u"上海"_s, u"移动"_s,
                                     a ? u"全球通"_s : u"神州行"_s));
    }
    // With no repeats, objFilter stays null, and the export deletes nothing.
    if (!repeats.isEmpty()) {
        file->objFilter = std::make_unique<TRepeatHash>();
        for (const QString& key : repeats)
            file->objFilter->Add(key, QString());
    }
    return file;
}

// Sheet n of a workbook as the engine reads it: rows of tab-separated cells,
// empty cells at a row's end left out.
QStringList SheetRows(const QString& path, int sheet = 1)
{
    QTemporaryDir scratch;
    const QString text = scratch.filePath(u"sheet.txt"_s);
    // The chosen sheet is saved to a text file inside the scratch folder, which is removed when
    // the function returns, after the file has been read.
    spreadsheet::runWithSpreadsheetApplication([&](spreadsheet::Application& app) {
        spreadsheet::Workbook& book = app.WorkBooks().Open(path);
        app.WorkSheets(sheet).SaveAs(text, 42);
        book.Close();
    });
    QFile file(text);
    if (!file.open(QIODevice::ReadOnly))
        return {u"(no text)"_s};
    QStringList rows = DecodeTextLines(file.readAll());
    for (QString& row : rows) {
        // Trailing tabs are chopped so expected rows need not list the empty cells at a row's end.
        while (row.endsWith(u'\t'))
            row.chop(1);
    }
    return rows;
}

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty array, which differs from any written workbook.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

XlsxSheet Blanks(int count)
{
    // Each row holds text only in column A, so with iMobCol 2 its number cell is blank.
    return XlsxSheet(count, XlsxRow{u"空"_s});
}

} // namespace

class TestExportToExecl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void exportedWorkbook_data()
    {
        QTest::addColumn<XlsxSheet>("sheet");
        QTest::addColumn<int>("iMobCol");
        QTest::addColumn<int>("iCol");
        QTest::addColumn<QStringList>("repeats");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("filled");
        QTest::addColumn<int>("deleted");

        const XlsxRow header{u"姓名"_s, u"手机"_s, u"备注"_s};
        // With repeats empty nothing is deleted, so all three data rows are filled, the repeated A
        // rows included.
        QTest::newRow("the filter never ran")
            << XlsxSheet{header, {u"张三"_s, nA, u"x"_s}, {u"李四"_s, nB}, {u"王五"_s, nA}} << 2 << 3
            << QStringList{}
            << QStringList{u"姓名\t手机\t备注"_s, u"张三\t"_s + A + u"\tx\t"_s + RA,
                           u"李四\t"_s + B + u"\t\t"_s + RB, u"王五\t"_s + A + u"\t\t"_s + RA}
            << 3 << 0;
        // Rows A B A A with two repeat entries for A: the two later A rows go, leaving two filled
        // rows and two deleted.
        QTest::newRow("filtered A B A A")
            << XlsxSheet{header, {u"一"_s, nA}, {u"二"_s, nB}, {u"三"_s, nA}, {u"四"_s, nA}} << 2 << 3
            << QStringList{A, A}
            << QStringList{u"姓名\t手机\t备注"_s, u"一\t"_s + A + u"\t\t"_s + RA,
                           u"二\t"_s + B + u"\t\t"_s + RB}
            << 2 << 2;
        // Only the B row is filled. T10 and T12 have results but the wrong length, and C has none,
        // so their rows come back unchanged.
        QTest::newRow("10, 12 and 11 characters without a result")
            << XlsxSheet{header, {u"一"_s, T10}, {u"二"_s, T12}, {u"三"_s, C}, {u"四"_s, nB}} << 2 << 3
            << QStringList{}
            << QStringList{u"姓名\t手机\t备注"_s, u"一\t"_s + T10, u"二\t"_s + T12, u"三\t"_s + C,
                           u"四\t"_s + B + u"\t\t"_s + RB}
            << 1 << 0;
        // The number is matched after trimming, but the cell keeps its blanks in the output.
        QTest::newRow("number cells are trimmed")
            << XlsxSheet{header, {u"一"_s, u" "_s + A + u" "_s}} << 2 << 3 << QStringList{}
            << QStringList{u"姓名\t手机\t备注"_s, u"一\t "_s + A + u" \t\t"_s + RA} << 1 << 0;
        // Ten blank number cells do not stop the scan, so the B row after them is also filled: two
        // filled.
        QTest::newRow("ten blank number cells, then data")
            << XlsxSheet{header, {u"一"_s, nA}} + Blanks(10) + XlsxSheet{{u"二"_s, nB}} << 2 << 3
            << QStringList{}
            << QStringList{u"姓名\t手机\t备注"_s, u"一\t"_s + A + u"\t\t"_s + RA} + QStringList(10, u"空"_s) +
                   QStringList{u"二\t"_s + B + u"\t\t"_s + RB}
            << 2 << 0;
        // The scan ends at the eleventh blank cell: later rows stay as they were.
        QTest::newRow("eleven blank number cells end the scan")
            << XlsxSheet{header, {u"一"_s, nA}} + Blanks(11) + XlsxSheet{{u"二"_s, nB}, {u"三"_s, nA}} << 2
            << 3 << QStringList{A}
            << QStringList{u"姓名\t手机\t备注"_s, u"一\t"_s + A + u"\t\t"_s + RA} + QStringList(11, u"空"_s) +
                   QStringList{u"二\t"_s + B, u"三\t"_s + A}
            << 1 << 0;
        // With iCol 5 results start in column 6. The B row has a cell only in column 1, so four
        // empty cells and a separating tab come before RB.
        QTest::newRow("iCol 5 gives columns 6 to 9")
            << XlsxSheet{{u"手机"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}, {nA, 1, 2, 3, 4}, {nB}} << 1 << 5
            << QStringList{}
            << QStringList{u"手机\tb\tc\td\te"_s, A + u"\t1\t2\t3\t4\t"_s + RA, B + u"\t\t\t\t\t"_s + RB} << 2
            << 0;
        // Only the second and later rows of a number in the repeat table go;
        // other repeats stay.
        QTest::newRow("numbers outside the repeat table are kept")
            << XlsxSheet{header, {u"一"_s, nA}, {u"二"_s, nB}, {u"三"_s, nB}, {u"四"_s, nA}} << 2 << 3
            << QStringList{A}
            << QStringList{u"姓名\t手机\t备注"_s, u"一\t"_s + A + u"\t\t"_s + RA,
                           u"二\t"_s + B + u"\t\t"_s + RB, u"三\t"_s + B + u"\t\t"_s + RB}
            << 3 << 1;
    }
    void exportedWorkbook()
    {
        QFETCH(XlsxSheet, sheet);
        QFETCH(int, iMobCol);
        QFETCH(int, iCol);
        QFETCH(QStringList, repeats);
        QFETCH(QStringList, expected);
        QFETCH(int, filled);
        QFETCH(int, deleted);

        const QString source = m_dir.filePath(u"source.xlsx"_s);
        QVERIFY(WriteXlsx(source, {sheet}));
        // Read again after the export to show the source is left as written.
        const QByteArray before = Bytes(source);
        const QString target = m_dir.filePath(u"归属地_source.xlsx"_s);
        // Removes a target left by an earlier data row.
        QFile::remove(target);
        auto file = Record(source, iMobCol, iCol, repeats);

        // 0 is passed where progress passes a window handle.
        TExportToExecl worker(0, target, file.get());
        RunToEnd(worker);
        QVERIFY2(!worker.Failed(), qPrintable(worker.ErrorText()));
        QVERIFY(worker.Saved());
        QCOMPARE(SheetRows(target), expected);
        QCOMPARE(worker.Filled(), filled);
        QCOMPARE(worker.Deleted(), deleted);
        QCOMPARE(Bytes(source), before);
        // The record is read, not changed.
        QCOMPARE(file->iMobCol, iMobCol);
        // A record without repeats has no objFilter, so 0 stands in for its count.
        QCOMPARE(file->objFilter ? file->objFilter->Count() : 0, repeats.size());
    }

    void twoExportsAreEqual()
    {
        const QString source = m_dir.filePath(u"twice.xlsx"_s);
        QVERIFY(WriteXlsx(source, {XlsxSheet{{u"手机"_s}, {nA}, {nB}, {nA}, {nA}, {nB}}}));
        // Rows A B A A B with repeat keys A, A and B: three later rows go, one per key, leaving A
        // then B.
        auto file = Record(source, 1, 1, {A, A, B});
        const QString first = m_dir.filePath(u"first.xlsx"_s);
        const QString second = m_dir.filePath(u"second.xlsx"_s);
        // The same record serves both exports, so the first must leave it usable for the second.
        for (const QString& target : {first, second}) {
            TExportToExecl worker(0, target, file.get());
            RunToEnd(worker);
            QVERIFY(worker.Saved());
            QCOMPARE(worker.Deleted(), 3);
        }
        const QStringList expected{u"手机"_s, A + u'\t' + RA, B + u'\t' + RB};
        QCOMPARE(SheetRows(first), expected);
        QCOMPARE(SheetRows(second), expected);
        // Equal bytes show that the written workbook depends only on its inputs, with nothing that
        // changes between runs.
        QCOMPARE(Bytes(first), Bytes(second));
    }

    void existingTargetIsReplaced()
    {
        const QString source = m_dir.filePath(u"replace.xlsx"_s);
        QVERIFY(WriteXlsx(source, {XlsxSheet{{u"手机"_s}, {nA}}}));
        // The older file is not a workbook, so SheetRows reading it afterwards shows it was
        // replaced.
        const QString target = m_dir.filePath(u"replaced.xlsx"_s);
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older file");
        old.close();
        auto file = Record(source, 1, 1, {});
        TExportToExecl worker(0, target, file.get());
        RunToEnd(worker);
        QVERIFY(worker.Saved());
        QCOMPARE(SheetRows(target), (QStringList{u"手机"_s, A + u'\t' + RA}));
    }

    void progress()
    {
        XlsxSheet sheet{{u"手机"_s}};
        // Rows 2 to 12 make eleven data rows under the header, twelve lines in all, matching the
        // 12 given to Record.
        for (int row = 2; row <= 12; ++row)
            sheet << XlsxRow{row == 5 ? QVariant(T10) : QVariant(nA)};
        const QString source = m_dir.filePath(u"progress.xlsx"_s);
        QVERIFY(WriteXlsx(source, {sheet}));
        auto file = Record(source, 1, 1, {}, 12);
        ProgressRecorder window;
        TExportToExecl worker(window.Handle(), m_dir.filePath(u"progress-out.xlsx"_s), file.get());
        RunToEnd(worker);
        QVERIFY(worker.Saved());
        // Row 5 holds ten characters: only row 10 reports.
        QCOMPARE(window.messages, (QList<ProgressRecorder::Message>{{1, 12}, {2, 10}, {3, 0}}));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("says");
        QTest::newRow("no number column") << u"column"_s << u"号码列"_s;
        QTest::newRow("the source has gone") << u"gone"_s << u"源文件已不存在"_s;
        QTest::newRow("the source is not a workbook") << u"text"_s << u"无法打开源文件"_s;
        QTest::newRow("the target folder does not exist") << u"folder"_s << u"无法保存到"_s;
        QTest::newRow("no such worksheet") << u"sheet"_s << u"worksheet 2"_s;
    }
    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, says);
        QString source = m_dir.filePath(u"failing.xlsx"_s);
        QVERIFY(WriteXlsx(source, {XlsxSheet{{u"手机"_s}, {nA}}}));
        QString target = m_dir.filePath(u"failing-out.xlsx"_s);
        // A target left from an earlier data row would break the check that no file remains.
        QFile::remove(target);
        auto file = Record(source, 1, 1, {});
        if (failure == u"column") {
            // iMobCol 0 leaves the record without a number column.
            file->iMobCol = 0;
        } else if (failure == u"gone") {
            file->FilePath = m_dir.filePath(u"gone.xlsx"_s);
        } else if (failure == u"text") {
            file->FilePath = m_dir.filePath(u"text.xlsx"_s);
            QFile text(file->FilePath);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("手机\n13800138000\n");
        } else if (failure == u"folder") {
            target = m_dir.filePath(u"missing/out.xlsx"_s);
        } else if (failure == u"sheet") {
            // The workbook has a single sheet, so sheet 2 does not exist.
            file->SheetPage = 2;
        }
        ProgressRecorder window;
        TExportToExecl worker(window.Handle(), target, file.get());
        RunToEnd(worker);
        QVERIFY(worker.Failed());
        QVERIFY(!worker.Saved());
        QVERIFY2(worker.ErrorText().contains(says), qPrintable(worker.ErrorText()));
        // No partial target may be left after a failure.
        QVERIFY(!QFileInfo::exists(target));
        // Even a failing export sends the first message with the record's 3 lines and ends with a
        // message carrying 0.
        QCOMPARE(window.messages.first(), ProgressRecorder::Message(1, 3));
        QCOMPARE(window.messages.last(), ProgressRecorder::Message(3, 0));
    }

    // The engine reads .xls but cannot write it: the office takes the job.
    void xlsGoesToTheOffice()
    {
        // Skips when this build has no office support or no soffice.bin in the configured program
        // folder.
        if (!spreadsheet::officeSupportMissing().isEmpty())
            QSKIP("this build cannot drive LibreOffice Calc");
        if (!QFileInfo(spreadsheet::OfficeSettings::defaults().programDir + u"/soffice.bin"_s).isExecutable())
            QSKIP("LibreOffice Calc is not installed");
        const QString source = m_dir.filePath(u"numbers.xls"_s);
        // QFile::copy does not overwrite, so an earlier copy is removed first; working on a copy
        // keeps the fixture itself untouched.
        QFile::remove(source);
        QVERIFY(QFile::copy(qEnvironmentVariable("ZELKA_TEST_DATA") + u"/numbers.xls"_s, source));
        const QString target = m_dir.filePath(u"归属地_numbers.xls"_s);
        // Number column 2 and results after column 3, matching the fixture's three columns.
        auto file = Record(source, 2, 3, {});
        TExportToExecl worker(0, target, file.get());
        RunToEnd(worker);
        QVERIFY2(worker.Saved(), qPrintable(worker.ErrorText()));
        const QStringList rows = SheetRows(target);
        QCOMPARE(rows.mid(0, 3), (QStringList{u"姓名\t手机\t备注"_s, u"张三\t"_s + A + u"\t北京\t"_s + RA,
                                              u"李四\t"_s + B + u"\t上海\t"_s + RB}));
        // The C row has no result, so it keeps its own cells, with its empty last cell chopped.
        // value returns an empty string if the row is missing, which fails the comparison.
        QCOMPARE(rows.value(4), u"王五\t"_s + C);
    }

    void targetNames_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("target");
        // ExportFileName prefixes the source's file name; WithSourceExtension adds the source's
        // extension only when the typed name has none.
        QTest::newRow("xlsx") << u"/d/june.xlsx"_s << u"/e/out"_s << u"归属地_june.xlsx"_s
                              << u"/e/out.xlsx"_s;
        QTest::newRow("xls") << u"/d/june.xls"_s << u"/e/out"_s << u"归属地_june.xls"_s << u"/e/out.xls"_s;
        QTest::newRow("typed extension stays")
            << u"/d/june.xlsx"_s << u"/e/out.xls"_s << u"归属地_june.xlsx"_s << u"/e/out.xls"_s;
        // The dot in the folder name is not taken as an extension.
        QTest::newRow("dot in the folder only")
            << u"/d/june.xlsx"_s << u"/e.v2/out"_s << u"归属地_june.xlsx"_s << u"/e.v2/out.xlsx"_s;
        // A source without an extension gives .xls for the typed name.
        QTest::newRow("source without extension")
            << u"/d/june"_s << u"/e/out"_s << u"归属地_june"_s << u"/e/out.xls"_s;
    }
    void targetNames()
    {
        QFETCH(QString, source);
        QFETCH(QString, typed);
        QFETCH(QString, suggested);
        QFETCH(QString, target);
        QCOMPARE(ExportFileName(source), suggested);
        QCOMPARE(WithSourceExtension(typed, source), target);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestExportToExecl)
#include "tst_exporttoexecl.moc"
