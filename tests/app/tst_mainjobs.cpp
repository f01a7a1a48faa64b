/*
 * Drives the main window through its three batch jobs, lookup (btnsearch), duplicate filter
 * (ToolButton4) and export (ToolButton3), and checks the messages shown, the file records, the
 * worker state and the workbooks written. initTestCase writes a three-segment database under the
 * program's Data folder, and each test then builds a fresh Tfmmain and waits for bModArea before
 * clicking. Files enter through ReadRecord and AppendFileEntry with a stat of -1 (loading), 0
 * (read) or 1 (looked up), or through WMDropFiles in endToEnd. BoxAnswerer and SaveAnswerer answer
 * the message boxes and save dialogs and record what each was asked. Jobs run on workers, so
 * results are awaited with QTRY_* for up to 20 s.
 */
#include "WindowTestSupport.h"

#include "tests/sheets/XlsxMaker.h"

#include "app/Tfmmain.h"
#include "sheets/RowList.h"
#include "spreadsheet/ApplicationRegistry.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace
{

// A and B begin with the segments 1380013 and 1391234 written in initTestCase, so their lookups
// give RA and RB.
const QString A = u"13800138000"_s;
const QString B = u"13912345678"_s;
const QString C = u"15000001111"_s; // its segment is not in the database
// D begins with 1991234, the third segment written in initTestCase, so its lookup gives RD.
const QString D = u"19912345678"_s; // a segment of no carrier list
// The four result cells a looked-up number gains, tab-joined in the same order as the four result
// titles at the end of kTitled.
const QString RA = u"北京\t北京\t移动\t全球通"_s;
const QString RB = u"上海\t上海\t移动\t神州行"_s;
const QString RD = u"广东\t深圳\t其他\t中国电信"_s;
// kHeader is the header of the workbook in endToEnd; kTitled is that header after lookup has
// appended the four result titles.
const QString kHeader = u"姓名\t手机\t备注"_s;
const QString kTitled = u"姓名\t手机\t备注\t归属地省份\t归属地城市\t运营商\t卡类型"_s;

// Answers save dialogs and remembers what each proposed.
struct SaveAnswerer {
    // Installs a lambda as the file-dialog answerer and keeps the previous one for the destructor.
    // The lambda returns `answer` for every dialog, and std::nullopt is what exportDialog uses for
    // Cancel.
    explicit SaveAnswerer(std::optional<QString> answer)
    {
        // The lambda captures `this`, so the object must stay where it was built while it is
        // installed.
        previous = SetFileDialogAnswerer([this, answer](const TFileDialog& dialog) {
            proposed << dialog.FileName;
            saves << (dialog.kind() == TFileDialog::Kind::Save);
            filters << dialog.Filter;
            return answer;
        });
    }
    // Restores the earlier answerer so that this test's answer cannot reach dialogs opened by
    // later tests.
    ~SaveAnswerer() { SetFileDialogAnswerer(previous); }
    // Copying is removed because a copy would share a lambda that still writes into the original's
    // lists.
    SaveAnswerer(const SaveAnswerer&) = delete;
    SaveAnswerer& operator=(const SaveAnswerer&) = delete;

    // One entry per dialog shown: the proposed file name, whether it was a Save dialog, and its
    // filter string.
    QStringList proposed;
    QList<bool> saves;
    QStringList filters;
    FileDialogAnswerer previous;
};

// Sheet 1 of a workbook as the engine reads it, empty cells at a row's end
// left out.
QStringList SheetRows(const QString& path)
{
    // Saves sheet 1 of the workbook as a text file in a scratch folder through the spreadsheet
    // engine, then decodes that file into rows.
    QTemporaryDir scratch;
    const QString text = scratch.filePath(u"sheet.txt"_s);
    spreadsheet::runWithSpreadsheetApplication([&](spreadsheet::Application& app) {
        spreadsheet::Workbook& book = app.WorkBooks().Open(path);
        app.WorkSheets(1).SaveAs(text, 42);
        book.Close();
    });
    QFile file(text);
    // If no text file was written, a single marker row is returned so that the caller's comparison
    // fails with a readable value.
    if (!file.open(QIODevice::ReadOnly))
        return {u"(no text)"_s};
    QStringList rows = DecodeTextLines(file.readAll());
    for (QString& row : rows) {
        // The engine pads rows to the sheet's used width. Chopping the trailing tabs lets expected
        // rows leave out empty end cells.
        while (row.endsWith(u'\t'))
            row.chop(1);
    }
    return rows;
}

TFileList* Record(const Tfmmain& w, int index)
{
    // The TFileList behind the index-th top-level entry of the file list.
    return Tfmmain::FileOf(w.ListFile->topLevelItem(index));
}

// A window whose segment table has loaded.
void WaitForSegments(const Tfmmain& w)
{
    // bModArea turns true once the segment table has loaded. No job that needs segments can be
    // tested before that.
    QTRY_VERIFY_WITH_TIMEOUT(w.bModArea, 20000);
}

// Its Execute does nothing. Tests point a record's objWorker at it to mark the file as busy
// without any work running.
class IdleWorker : public platform::Worker
{
protected:
    void Execute() override {}
};

} // namespace

class TestMainJobs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The database path is GetAppPath() + "Data/hddata.db". The folder is created first so
        // that WriteSegmentDb has somewhere to write.
        const QString data = GetAppPath() + u"Data"_s;
        QVERIFY(QDir().mkpath(data));
        // Three segments with province, city and card type, and none for C's segment, so lookups
        // of C find nothing.
        const QString error = WriteSegmentDb(data + u"/hddata.db"_s, QByteArray(DatabaseKey),
                                             {{u"北京"_s, u"北京"_s, u"1380013"_s, u"全球通"_s},
                                              {u"上海"_s, u"上海"_s, u"1391234"_s, u"神州行"_s},
                                              {u"广东"_s, u"深圳"_s, u"1991234"_s, u"中国电信"_s}});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("button");
        // Example: "dB" is a looked-up file followed by a looked-up file that a worker holds.
        QTest::addColumn<QString>("files"); // a letter a file: r read, l loading, d looked up, b/B busy r/d
        QTest::addColumn<int>("selected");  // -1 none
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("says");

        QTest::newRow("lookup before the segments")
            << u"search"_s << u"r"_s << -1 << false << u"数据还没有载入完成，请稍后..."_s;
        QTest::newRow("lookup without files")
            << u"search"_s << QString() << -1 << true << u"没有需要查询的文件，请先选择文件！"_s;
        QTest::newRow("lookup while a file loads")
            << u"search"_s << u"rl"_s << -1 << true << u"文件正在加载，请稍后..."_s;
        QTest::newRow("lookup while a job works on a file")
            << u"search"_s << u"rb"_s << -1 << true << u"文件正在处理，请稍后..."_s;
        QTest::newRow("filter before the segments")
            << u"filter"_s << u"r"_s << 0 << false << u"数据还没有载入完成，请稍后..."_s;
        QTest::newRow("filter without a choice among two")
            << u"filter"_s << u"rr"_s << -1 << true << u"请先选择一个要查询的文件！"_s;
        QTest::newRow("filter without files")
            << u"filter"_s << QString() << -1 << true << u"请先选择一个要查询的文件！"_s;
        QTest::newRow("filter of a loading file")
            << u"filter"_s << u"rl"_s << 1 << true << u"文件正在加载，请稍后..."_s;
        QTest::newRow("filter of a busy file")
            << u"filter"_s << u"b"_s << -1 << true << u"文件正在处理，请稍后..."_s;
        QTest::newRow("export without a choice")
            << u"export"_s << u"d"_s << -1 << true << u"请先选择一个要导出的文件！"_s;
        QTest::newRow("export of a file read, not looked up")
            << u"export"_s << u"r"_s << 0 << true << u"还没有查询归属地，无需导出！"_s;
        QTest::newRow("export of a loading file")
            << u"export"_s << u"l"_s << 0 << true << u"还没有查询归属地，无需导出！"_s;
        QTest::newRow("export of a busy file")
            << u"export"_s << u"dB"_s << 1 << true << u"文件正在处理，请稍后..."_s;
    }
    // Each row presses one button in a state where the job must refuse. The test checks that one
    // Information box with the expected text is shown, that no worker runs, that no dialog opens
    // and that no record's rows change.
    void refusals()
    {
        QFETCH(QString, button);
        QFETCH(QString, files);
        QFETCH(int, selected);
        QFETCH(bool, loaded);
        QFETCH(QString, says);

        BoxAnswerer box;
        SaveAnswerer dialog(m_dir.filePath(u"never.xlsx"_s));
        Tfmmain w;
        WaitForSegments(w);
        // Overriding bModArea after the wait lets the "before the segments" rows be tested without
        // racing the real load.
        w.bModArea = loaded;
        IdleWorker worker;
        QStringList before;
        for (QChar kind : files) {
            // 'l' maps to -1 (loading), 'd' and 'B' map to 1 (looked up), and every other letter
            // maps to 0 (read).
            const qint8 stat = kind == u'l' ? -1 : kind == u'd' || kind == u'B' ? 1 : 0;
            auto record =
                ReadRecord(u"f%1.xlsx"_s.arg(w.ListFile->topLevelItemCount()), {u"手机"_s, A, A}, stat);
            if (kind == u'b' || kind == u'B')
                record->objWorker = &worker;
            before << record->SLData;
            w.AppendFileEntry(std::move(record));
        }
        if (selected >= 0)
            w.ListFile->topLevelItem(selected)->setSelected(true);
        QToolButton* clicked = button == u"search"   ? w.btnsearch
                               : button == u"filter" ? w.ToolButton4
                                                     : w.ToolButton3;
        clicked->click();
        // BoxAnswerer records each box as "title|text".
        QCOMPARE(box.asked, QStringList{u"提示|"_s + says});
        QCOMPARE(box.kinds, QList<platform::MessageKind>{platform::MessageKind::Information});
        // Nothing started: no worker took a record, no dialog was shown.
        QCOMPARE(w.Workers().Running(), 0);
        QVERIFY(dialog.proposed.isEmpty());
        QStringList after;
        for (int i = 0; i < w.ListFile->topLevelItemCount(); ++i)
            after << Record(w, i)->SLData;
        QCOMPARE(after, before);
        // worker is declared after w, so it is destroyed first. Clearing the pointers keeps the
        // window from holding the address of a destroyed worker while it is torn down.
        for (int i = 0; i < w.ListFile->topLevelItemCount(); ++i)
            Record(w, i)->objWorker = nullptr;
    }

    // The three files include done.xlsx, which is already looked up, so the batch covers the other
    // two (iwithing 2). Only one message box appears, when the whole batch ends.
    void lookupBatch()
    {
        BoxAnswerer box;
        Tfmmain w;
        w.show();
        WaitForSegments(w);
        // one.xlsx already has the result titles in its header, so none are added. C's row gets no
        // result cells because its segment is missing. iMobCol is 2 because the number sits in the
        // header's second column.
        w.AppendFileEntry(ReadRecord(u"one.xlsx"_s, {kTitled, u"张三\t"_s + A + u"\t甲"_s, u"李四\t"_s + C}));
        // two.xlsx has an empty row, which stays empty while the rows around it are looked up.
        w.AppendFileEntry(ReadRecord(u"two.xlsx"_s, {u"手机"_s, D, u""_s, B}));
        w.AppendFileEntry(ReadRecord(u"done.xlsx"_s, {u"手机"_s, A}, 1));
        TFileList* one = Record(w, 0);
        TFileList* two = Record(w, 1);
        TFileList* done = Record(w, 2);

        w.btnsearch->click();
        QCOMPARE(w.iwithing, 2);
        QVERIFY(one->objWorker && two->objWorker);
        QVERIFY(!done->objWorker);
        QTRY_COMPARE_WITH_TIMEOUT(box.asked, QStringList{u"提示|查询完毕"_s}, 20000);
        QCOMPARE(w.iwithing, 0);
        QCOMPARE(one->stat, qint8(1));
        QCOMPARE(two->stat, qint8(1));
        QVERIFY(!one->objWorker && !two->objWorker);
        QCOMPARE(one->SLData, (QStringList{kTitled, u"张三\t"_s + A + u"\t甲\t"_s + RA, u"李四\t"_s + C}));
        QCOMPARE(one->iMobCol, 2);
        // mid(1) leaves out the header, which has gained the titles; the case of three.xlsx below
        // shows that header in full.
        QCOMPARE(two->SLData.mid(1), (QStringList{D + u'\t' + RD, u""_s, B + u'\t' + RB}));
        QCOMPARE(done->SLData, (QStringList{u"手机"_s, A}));
        QVERIFY(!done->objdata);
        // One of the two is shown, with its results; the bar is gone.
        QVERIFY(w.SLData == &one->SLData || w.SLData == &two->SLData);
        QVERIFY(w.probar->isHidden());

        // A second press finds nothing to do.
        w.btnsearch->click();
        // Every file is now at stat 1, so no worker starts and no second box appears.
        QCOMPARE(w.Workers().Running(), 0);
        QCOMPARE(box.asked.size(), 1);

        // A file added later is looked up alone.
        w.AppendFileEntry(ReadRecord(u"three.xlsx"_s, {u"手机"_s, B}));
        // Kept to show that the new batch leaves already looked-up files untouched.
        const QStringList oneRows = one->SLData;
        w.btnsearch->click();
        QCOMPARE(w.iwithing, 1);
        QTRY_COMPARE_WITH_TIMEOUT(box.asked.size(), 2, 20000);
        QCOMPARE(box.asked.last(), u"提示|查询完毕"_s);
        // A header without titles gets all four result titles appended after its last cell.
        QCOMPARE(Record(w, 3)->SLData,
                 (QStringList{u"手机"_s + u"\t归属地省份\t归属地城市\t运营商\t卡类型"_s, B + u'\t' + RB}));
        QCOMPARE(w.SLData, &Record(w, 3)->SLData);
        QCOMPARE(one->SLData, oneRows);
    }

    void noNumberColumnStillEndsTheBatch()
    {
        BoxAnswerer box;
        Tfmmain w;
        WaitForSegments(w);
        // The only number is written with dashes, so no number column is found (iMobCol stays 0).
        // The file is still marked looked up and the batch still ends with its message.
        w.AppendFileEntry(ReadRecord(u"names.xlsx"_s, {u"姓名"_s, u"张三\t138-0013-8000"_s}));
        w.btnsearch->click();
        QTRY_COMPARE_WITH_TIMEOUT(box.asked, QStringList{u"提示|查询完毕"_s}, 20000);
        QCOMPARE(Record(w, 0)->stat, qint8(1));
        QCOMPARE(Record(w, 0)->iMobCol, 0);
    }

    void filterTheOnlyFile()
    {
        BoxAnswerer box;
        Tfmmain w;
        w.show();
        WaitForSegments(w);
        // Six rows with three distinct numbers, so three rows are removed. The first occurrence of
        // each number keeps its place.
        w.AppendFileEntry(ReadRecord(u"dups.xlsx"_s, {u"手机"_s, A, B, A, C, B, A}));
        TFileList* file = Record(w, 0);
        w.ToolButton4->click();
        QVERIFY(file->objWorker);
        // With only one file in the list, the filter picks it and selects its entry even though no
        // entry was selected before.
        QVERIFY(w.ListFile->topLevelItem(0)->isSelected());
        QTRY_COMPARE_WITH_TIMEOUT(box.asked, QStringList{u"提示|已过滤重复号码[3]个"_s}, 20000);
        QVERIFY(!file->objWorker);
        QCOMPARE(file->SLData.mid(1), (QStringList{A, B, C}));
        // Filtering sets stat back to 0 (read). Rows may have moved, so the file shows as not
        // looked up.
        QCOMPARE(file->stat, qint8(0));
        QCOMPARE(w.SLData, &file->SLData);
        QCOMPARE(FirstCells(w.listdata), (QStringList{A, B, C}));

        // Again: nothing new goes, and the count is the file's so far.
        w.ToolButton4->click();
        QTRY_COMPARE_WITH_TIMEOUT(box.asked.size(), 2, 20000);
        QCOMPARE(box.asked.last(), u"提示|已过滤重复号码[3]个"_s);
        QCOMPARE(file->SLData.mid(1), (QStringList{A, B, C}));
    }

    void exportDialog_data()
    {
        // An empty answer maps to std::nullopt, which cancels the save dialog.
        QTest::addColumn<QString>("answer"); // empty: Cancel
        QTest::addColumn<bool>("exists");
        // BoxAnswerer returns this value to the overwrite question; IDCANCEL keeps the old file.
        QTest::addColumn<int>("overwrite"); // the answer to the question
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("written"); // empty: nothing

        QTest::newRow("cancel") << QString() << false << int(IDOK) << QStringList{} << QString();
        QTest::newRow("a new file") << u"out.xlsx"_s << false << int(IDOK)
                                    << QStringList{u"提示|导出完成！"_s} << u"out.xlsx"_s;
        QTest::newRow("a name without extension")
            << u"plain"_s << false << int(IDOK) << QStringList{u"提示|导出完成！"_s} << u"plain.xlsx"_s;
        QTest::newRow("an existing file, overwritten")
            << u"old.xlsx"_s << true << int(IDOK)
            << QStringList{u"提示|文件已存在，是否覆盖?"_s, u"提示|导出完成！"_s} << u"old.xlsx"_s;
        QTest::newRow("an existing file, kept") << u"old.xlsx"_s << true << int(IDCANCEL)
                                                << QStringList{u"提示|文件已存在，是否覆盖?"_s} << QString();
    }
    void exportDialog()
    {
        QFETCH(QString, answer);
        QFETCH(bool, exists);
        QFETCH(int, overwrite);
        QFETCH(QStringList, asked);
        QFETCH(QString, written);

        QTemporaryDir dir;
        const QString source = dir.filePath(u"june.xlsx"_s);
        // The source workbook the export reads from: a header cell and one numeric cell holding A.
        QVERIFY(WriteXlsx(source, {XlsxSheet{{u"手机"_s}, {qlonglong(13800138000)}}}));
        const QString target = dir.filePath(answer);
        if (exists) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("older");
        }

        BoxAnswerer box(overwrite);
        SaveAnswerer dialog(answer.isEmpty() ? std::nullopt : std::optional<QString>(target));
        Tfmmain w;
        WaitForSegments(w);
        auto record = ReadRecord(u"june.xlsx"_s, {u"手机"_s, A}, 0);
        // FilePath and iCol tie the record to the real workbook, so the export writes that sheet
        // plus the results.
        record->FilePath = source;
        record->iCol = 1;
        w.AppendFileEntry(std::move(record));
        TFileList* file = Record(w, 0);
        w.btnsearch->click();
        QTRY_COMPARE_WITH_TIMEOUT(file->stat, qint8(1), 20000);
        // Clearing what the lookup asked leaves only the export's boxes for the comparisons below.
        box.asked.clear();
        box.kinds.clear();

        w.ListFile->topLevelItem(0)->setSelected(true);
        w.ToolButton3->click();
        // The proposed name is the source's folder and name with the prefix 归属地_, so june.xlsx
        // becomes 归属地_june.xlsx.
        QCOMPARE(dialog.proposed, QStringList{dir.filePath(u"归属地_june.xlsx"_s)});
        QCOMPARE(dialog.saves, QList<bool>{true});
        QCOMPARE(dialog.filters, QStringList{u"Excel文件|*.xls;*.xlsx|所有文件|*.*"_s});
        if (!written.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(!file->objWorker, 20000);
        QCOMPARE(w.Workers().Running(), 0);
        QCOMPARE(box.asked, asked);
        if (exists)
            QCOMPARE(box.kinds.first(), platform::MessageKind::Question);
        if (written.isEmpty()) {
            if (exists)
                QCOMPARE(QFile(target).size(), 5);
            // The folder then holds the source, plus the old file when one existed.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), exists ? 2 : 1);
        } else {
            // The written workbook has the source header and A with RA's four cells; no titles are
            // added above the results.
            QCOMPARE(SheetRows(dir.filePath(written)), (QStringList{u"手机"_s, A + u'\t' + RA}));
        }
    }

    // Each failure must produce a message that starts with the failure text and names its cause.
    void failedExportSaysWhy_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("says");
        QTest::newRow("the source has gone") << u"gone"_s << u"源文件已不存在"_s;
        QTest::newRow("the target cannot be written") << u"target"_s << u"无法保存到"_s;
        QTest::newRow("no number column") << u"column"_s << u"号码列"_s;
    }
    void failedExportSaysWhy()
    {
        QFETCH(QString, failure);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString source = dir.filePath(u"june.xlsx"_s);
        QVERIFY(WriteXlsx(source, {XlsxSheet{{u"手机"_s}, {qlonglong(13800138000)}}}));
        QString target = dir.filePath(u"out.xlsx"_s);
        if (failure == u"target")
            target = dir.filePath(u"missing/out.xlsx"_s);

        BoxAnswerer box;
        SaveAnswerer dialog(target);
        Tfmmain w;
        WaitForSegments(w);
        // In the "column" case the number cell holds a name. The lookup still finishes, but the
        // export finds no number column.
        auto record = ReadRecord(u"june.xlsx"_s, {u"手机"_s, failure == u"column" ? u"张三"_s : A}, 0);
        record->FilePath = source;
        record->iCol = 1;
        w.AppendFileEntry(std::move(record));
        TFileList* file = Record(w, 0);
        w.btnsearch->click();
        QTRY_COMPARE_WITH_TIMEOUT(file->stat, qint8(1), 20000);
        // The source is removed after the lookup and before the export, so only the export sees it
        // missing.
        if (failure == u"gone")
            QVERIFY(QFile::remove(source));
        box.asked.clear();

        w.ListFile->topLevelItem(0)->setSelected(true);
        w.ToolButton3->click();
        QTRY_COMPARE_WITH_TIMEOUT(box.asked.size(), 1, 20000);
        QVERIFY2(box.asked.first().startsWith(u"提示|导出失败！"_s), qPrintable(box.asked.first()));
        QVERIFY2(box.asked.first().contains(says), qPrintable(box.asked.first()));
        // A failed export leaves nothing at the target, frees the file's worker and hides the
        // progress bar.
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!file->objWorker);
        QTRY_VERIFY(w.probar->isHidden());
    }

    // A real workbook through the window: added, looked up, filtered,
    // exported, and the exported workbook read back.
    void endToEnd()
    {
        const QString source = m_dir.filePath(u"june.xlsx"_s);
        QVERIFY(WriteXlsx(source, {XlsxSheet{{u"姓名"_s, u"手机"_s, u"备注"_s},
                                             {u"张三"_s, qlonglong(13800138000), u"甲"_s},
                                             {u"李四"_s, qlonglong(13912345678), u"乙"_s},
                                             {u"王五"_s, qlonglong(13800138000), u"丙"_s},
                                             {u"赵六"_s, qlonglong(15000001111)},
                                             {u"钱七"_s, qlonglong(13800138000)},
                                             {u"孙八"_s, qlonglong(19912345678), u"辛"_s}}}));
        const QString target = m_dir.filePath(u"归属地_june.xlsx"_s);

        BoxAnswerer box;
        SaveAnswerer dialog(target);
        Tfmmain w;
        w.show();
        WaitForSegments(w);
        // Dropping a file starts reading it; stat reaching 0 marks the end of the read.
        w.WMDropFiles({source});
        TFileList* file = Record(w, 0);
        QTRY_COMPARE_WITH_TIMEOUT(file->stat, qint8(0), 20000);
        // iCol is 3, matching the three header cells of the workbook.
        QCOMPARE(file->iCol, 3);

        w.btnsearch->click();
        QTRY_COMPARE_WITH_TIMEOUT(box.asked, QStringList{u"提示|查询完毕"_s}, 20000);
        // Rows shorter than the sheet's used range end in tabs.
        QCOMPARE(file->SLData,
                 (QStringList{kTitled, u"张三\t"_s + A + u"\t甲\t"_s + RA, u"李四\t"_s + B + u"\t乙\t"_s + RB,
                              u"王五\t"_s + A + u"\t丙\t"_s + RA, u"赵六\t"_s + C + u"\t"_s,
                              u"钱七\t"_s + A + u"\t\t"_s + RA, u"孙八\t"_s + D + u"\t辛\t"_s + RD}));
        QCOMPARE(file->stat, qint8(1));
        // Column 3 of the first shown row holds the first result cell, the province of A.
        QCOMPARE(w.listdata->topLevelItem(0)->text(3), u"北京"_s);

        w.ListFile->topLevelItem(0)->setSelected(true);
        w.ToolButton4->click();
        QTRY_COMPARE_WITH_TIMEOUT(box.asked.size(), 2, 20000);
        // A appears three times, so two of its rows are removed.
        QCOMPARE(box.asked.last(), u"提示|已过滤重复号码[2]个"_s);
        // 赵六 has fewer cells than the first data row and is not shown.
        QCOMPARE(FirstCells(w.listdata), (QStringList{u"张三"_s, u"李四"_s, u"孙八"_s}));

        w.ToolButton3->click();
        QTRY_COMPARE_WITH_TIMEOUT(box.asked.size(), 3, 20000);
        QCOMPARE(box.asked.last(), u"提示|导出完成！"_s);
        // The dialog proposes the target name derived from june.xlsx, and SaveAnswerer accepts it.
        QCOMPARE(dialog.proposed, QStringList{target});
        // No titles above the results; the repeated rows of 13800138000 are gone.
        QCOMPARE(SheetRows(target),
                 (QStringList{kHeader, u"张三\t"_s + A + u"\t甲\t"_s + RA, u"李四\t"_s + B + u"\t乙\t"_s + RB,
                              u"赵六\t"_s + C, u"孙八\t"_s + D + u"\t辛\t"_s + RD}));
        // The bar is hidden once the export has finished.
        QVERIFY(w.probar->isHidden());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestMainJobs)
#include "tst_mainjobs.moc"
