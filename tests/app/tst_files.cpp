/*
 * Tests how the main window takes files in and lets them go: choosing one through the open dialog,
 * drops, background imports, showing the imported rows, and removing entries. Message boxes and
 * file dialogs are answered by the helpers from WindowTestSupport. The program folder gets a
 * location database first so that the window starts up fully. The imports finish through the event
 * loop, so tests wait with QTRY until each record's stat leaves -1, and cleanup checks after every
 * test that no import left a text file behind.
 */
#include "WindowTestSupport.h"

#include "tests/sheets/XlsxMaker.h"

#include "app/Tfmmain.h"

#include <QApplication>
#include <QDirIterator>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace
{

const XlsxSheet kSheet{
    {u"号码"_s, u"姓名"_s}, {qlonglong(13800138000), u"张三"_s}, {qlonglong(13912345678), u"李四"_s}};
// Expected imported rows: the header gains the four lookup captions, and the data rows are kept as
// they are.
const QStringList kSheetRows{u"号码\t姓名\t归属地省份\t归属地城市\t运营商\t卡类型"_s, u"13800138000\t张三"_s,
                             u"13912345678\t李四"_s};

QString SheetsFixture(const QString& name)
{
    return qEnvironmentVariable("ZELKA_SOURCE_DIR") + u"/tests/sheets/data/"_s + name;
}

QStringList TempFiles()
{
    return QDir(GetAppPath() + u"temp"_s).entryList(QDir::Files | QDir::Hidden);
}

// A stat below 0 marks an import still running. An empty list counts as all read.
bool AllRead(const Tfmmain& w)
{
    for (int i = 0; i < w.ListFile->topLevelItemCount(); ++i) {
        if (Tfmmain::FileOf(w.ListFile->topLevelItem(i))->stat < 0)
            return false;
    }
    return true;
}

int LoadingCount(const Tfmmain& w)
{
    int loading = 0;
    for (int i = 0; i < w.ListFile->topLevelItemCount(); ++i)
        loading += Tfmmain::FileOf(w.ListFile->topLevelItem(i))->stat < 0 ? 1 : 0;
    return loading;
}

// The caller owns the returned object, which is why the tests hold it in a unique_ptr.
QMimeData* UrlsOf(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime->setUrls(urls);
    return mime;
}

} // namespace

class TestFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // This must come before any window is built, since the start-up reads the database.
        WriteProgramFolderDb();
        QVERIFY(m_dir.isValid());
        m_book = m_dir.filePath(u"june.xlsx"_s);
        QVERIFY(WriteXlsx(m_book, {kSheet}));
    }

    // Runs after every test function and every data row.
    void cleanup()
    {
        // Every import removes its text file, whatever its end.
        QCOMPARE(TempFiles(), QStringList{});
    }

    void openDialogFilter()
    {
        BoxAnswerer box;
        DialogAnswerer dialog(std::nullopt);
        Tfmmain w;
        w.ToolButton2->click();
        // The window hands over a filter of the form "name|patterns|name|patterns", index 1 and an
        // open dialog.
        QCOMPARE(dialog.filters, QStringList{u"Excel文件|*.xls;*.xlsx|所有文件|*.*"_s});
        QCOMPARE(dialog.filterIndexes, QList<int>{1});
        QCOMPARE(dialog.opens, QList<bool>{true});
        QString selected;
        // Conversion to Qt's form joins the pairs with ";;". Index 1 selects the first pair.
        QCOMPARE(TFileDialog::QtFilter(w.Opendlg.Filter, &selected, 1),
                 u"Excel文件 (*.xls *.xlsx);;所有文件 (*)"_s);
        QCOMPARE(selected, u"Excel文件 (*.xls *.xlsx)"_s);
    }

    void chooseNothing_data()
    {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::newRow("cancel") << std::optional<QString>();
        QTest::newRow("a file that does not exist") << std::optional<QString>(m_dir.filePath(u"gone.xlsx"_s));
        QTest::newRow("a folder") << std::optional<QString>(m_dir.path());
    }
    void chooseNothing()
    {
        QFETCH(std::optional<QString>, answer);
        BoxAnswerer box;
        DialogAnswerer dialog(answer);
        Tfmmain w;
        // The preset count must survive: choosing nothing changes neither the list nor the count.
        w.iwithing = 3;
        w.ToolButton2->click();
        QCOMPARE(w.ListFile->topLevelItemCount(), 0);
        QVERIFY(w.pnlload->isHidden());
        QCOMPARE(w.iwithing, 3);
        QVERIFY(box.asked.isEmpty());
    }

    void chooseAWorkbook_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx") << u"june.xlsx"_s;
        // "所有文件" lets any name through: the application reads what it can.
        QTest::newRow("a workbook under another extension") << u"june.dat"_s;
    }
    void chooseAWorkbook()
    {
        QFETCH(QString, name);
        const QString path = m_dir.filePath(name);
        // The data rows share m_dir, so the copy is made only once. The .dat row gives a real
        // workbook a name with another extension.
        if (!QFile::exists(path))
            QVERIFY(QFile::copy(m_book, path));
        BoxAnswerer box;
        DialogAnswerer dialog(path);
        Tfmmain w;
        w.show();
        w.iwithing = 5; // a new choice starts a new batch
        w.ToolButton2->click();
        QCOMPARE(Captions(w.ListFile), QStringList{name});
        TFileList* file = Tfmmain::FileOf(w.ListFile->topLevelItem(0));
        QCOMPARE(file->FilePath, path);
        QCOMPARE(file->FileName, name);
        // Right after the click the record is listed but not read, the loading panel shows, and
        // the count restarts at 1 for the new batch.
        QCOMPARE(file->stat, qint8(-1));
        QVERIFY(!w.pnlload->isHidden());
        QCOMPARE(w.iwithing, 1);

        // Waits up to 20 seconds for the background import to finish.
        QTRY_COMPARE_WITH_TIMEOUT(file->stat, qint8(0), 20000);
        QVERIFY(w.pnlload->isHidden());
        QCOMPARE(w.iwithing, 0);
        QCOMPARE(file->SheetPage, 1);
        QCOMPARE(file->SLData, kSheetRows);
        // iCol is 2 here, the number of source columns, as it is 4 for the four-column file in
        // sameNamedFilesKeepTheirOwnState.
        QCOMPARE(file->iCol, 2);
        QCOMPARE(w.SLData, &file->SLData);
        QCOMPARE(Columns(w.listdata), (QStringList{u"号码"_s, u"姓名"_s, u"归属地省份"_s, u"归属地城市"_s,
                                                   u"运营商"_s, u"卡类型"_s}));
        QCOMPARE(FirstCells(w.listdata), (QStringList{u"13800138000"_s, u"13912345678"_s}));
        // The label counts all three rows, the header included.
        QCOMPARE(w.lblsumpage->text(), u"页数 1/1 共3条记录"_s);
        QVERIFY(box.asked.isEmpty());
    }

    void importFallsBackToLaterSheets_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("sheet");
        QTest::addColumn<QString>("firstCell");
        QTest::newRow("xlsx, sheet 2") << u"fallback.xlsx"_s << 2 << u"13800138000"_s;
        QTest::newRow("xls, sheet 3") << SheetsFixture(u"fallback.xls"_s) << 3 << u"13800138000"_s;
        QTest::newRow("xls, sheet 1") << SheetsFixture(u"numbers.xls"_s) << 1 << u"张三"_s;
    }
    void importFallsBackToLaterSheets()
    {
        QFETCH(QString, path);
        QFETCH(int, sheet);
        QFETCH(QString, firstCell);
        // Relative names are written to m_dir as a workbook whose first sheet holds only one cell,
        // so the import moves on to sheet 2.
        if (!path.startsWith(u'/')) {
            path = m_dir.filePath(path);
            QVERIFY(WriteXlsx(path, {{{u"目录"_s}}, kSheet}));
        }
        BoxAnswerer box;
        Tfmmain w;
        // Calls the drop handler directly, without drag events.
        w.WMDropFiles({path});
        TFileList* file = Tfmmain::FileOf(w.ListFile->topLevelItem(0));
        QTRY_COMPARE_WITH_TIMEOUT(file->stat, qint8(0), 20000);
        QCOMPARE(file->SheetPage, sheet);
        QCOMPARE(w.listdata->topLevelItem(0)->text(0), firstCell);
    }

    void dropsTakeSpreadsheetNamesInOrder()
    {
        QTemporaryDir dir;
        // Only a.xls and b.xlsx are taken. c.XLSX, d.csv, noext, the folder named folder.xls and
        // the missing file are all left out, and the two that are taken keep their drop order.
        const QStringList names{u"a.xls"_s, u"b.xlsx"_s, u"c.XLSX"_s, u"d.csv"_s, u"noext"_s};
        for (const QString& name : names)
            QVERIFY(QFile::copy(m_book, dir.filePath(name)));
        QVERIFY(QDir(dir.path()).mkdir(u"folder.xls"_s));
        QStringList dropped;
        for (const QString& name : {u"c.XLSX"_s, u"a.xls"_s, u"d.csv"_s, u"folder.xls"_s, u"b.xlsx"_s,
                                    u"noext"_s, u"missing.xls"_s})
            dropped << dir.filePath(name);

        BoxAnswerer box;
        Tfmmain w;
        // The preset count is replaced by this batch's own count.
        w.iwithing = 4;
        w.WMDropFiles(dropped);
        QCOMPARE(Captions(w.ListFile), (QStringList{u"a.xls"_s, u"b.xlsx"_s}));
        // The count is the batch's imports still running (one may have ended
        // while the window went on with the next name).
        QCOMPARE(w.iwithing, LoadingCount(w));
        QVERIFY(w.iwithing > 0);
        QVERIFY(!w.pnlload->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(AllRead(w), 20000);
        QCOMPARE(w.iwithing, 0);
        QVERIFY(w.pnlload->isHidden());
        QVERIFY(box.asked.isEmpty());
    }

    void realDropEvent()
    {
        QTemporaryDir dir;
        for (const QString& name : {u"a.xls"_s, u"b.xlsx"_s, u"c.XLSX"_s})
            QVERIFY(QFile::copy(m_book, dir.filePath(name)));
        const QStringList paths{dir.filePath(u"b.xlsx"_s), dir.filePath(u"c.XLSX"_s),
                                dir.filePath(u"a.xls"_s)};

        BoxAnswerer box;
        Tfmmain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.acceptDrops());
        std::unique_ptr<QMimeData> mime(UrlsOf(paths));
        // The drag must be accepted on entering, or no drop follows. The point only needs to lie
        // inside the shown window.
        QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(400, 300), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        QVERIFY(drop.isAccepted());
        // The order follows the URLs, and c.XLSX is left out as in the previous test.
        QCOMPARE(Captions(w.ListFile), (QStringList{u"b.xlsx"_s, u"a.xls"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(AllRead(w), 20000);

        // Something that is not a local file is not taken.
        std::unique_ptr<QMimeData> text(new QMimeData);
        text->setText(u"13800138000"_s);
        QDragEnterEvent enterText(QPoint(400, 300), Qt::CopyAction, text.get(), Qt::LeftButton,
                                  Qt::NoModifier);
        QApplication::sendEvent(&w, &enterText);
        QVERIFY(!enterText.isAccepted());
    }

    void dropsAreRefusedWhenStartUpEndedEarly()
    {
        // Without the location database the start-up ends before drops are
        // accepted.
        const QString data = GetAppPath() + u"Data"_s;
        // Moving the Data folder aside makes the database missing for this window. It is moved
        // back at the end so later tests start up fully.
        QVERIFY(QFile::rename(data, data + u".away"_s));
        {
            BoxAnswerer box;
            Tfmmain w;
            // The start-up reports the missing database in exactly one message box.
            QCOMPARE(box.asked.size(), 1);
            QVERIFY(!w.acceptDrops());
            std::unique_ptr<QMimeData> mime(UrlsOf({m_book}));
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w, &drop);
            QCOMPARE(w.ListFile->topLevelItemCount(), 0);
            // Choosing a file still works.
            DialogAnswerer dialog(m_book);
            w.ToolButton2->click();
            QCOMPARE(w.ListFile->topLevelItemCount(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(AllRead(w), 20000);
        }
        QVERIFY(QFile::rename(data + u".away"_s, data));
    }

    void failedImportIsListedAndRead()
    {
        const QString bogus = m_dir.filePath(u"bogus.xlsx"_s);
        {
            QFile file(bogus);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("号码,姓名\n13800138000,张三\n");
        }
        BoxAnswerer box;
        Tfmmain w;
        // A page is shown first, so the test can see that the failed import replaces it with an
        // empty one.
        QStringList shownBefore = kSheetRows;
        w.ShowPage(shownBefore, 1);
        w.WMDropFiles({bogus});
        TFileList* file = Tfmmain::FileOf(w.ListFile->topLevelItem(0));
        // A failed import still ends with stat 0, an empty row list and no message box.
        QTRY_COMPARE_WITH_TIMEOUT(file->stat, qint8(0), 20000);
        QVERIFY(file->SLData.isEmpty());
        QCOMPARE(Captions(w.ListFile), QStringList{u"bogus.xlsx"_s});
        QCOMPARE(w.SLData, &file->SLData);
        QCOMPARE(w.listdata->topLevelItemCount(), 0);
        QVERIFY(w.pnlload->isHidden());
        QCOMPARE(w.iwithing, 0);
        QVERIFY(box.asked.isEmpty());
    }

    void sameNamedFilesKeepTheirOwnState()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(u"one"_s));
        QVERIFY(QDir(dir.path()).mkpath(u"two"_s));
        const QString one = dir.filePath(u"one/list.xlsx"_s);
        const QString two = dir.filePath(u"two/list.xlsx"_s);
        // Both files are named list.xlsx. The first has four columns on sheet 1, and the second
        // has kSheet on sheet 2.
        QVERIFY(WriteXlsx(one, {{{u"号码"_s, u"姓名"_s, u"城市"_s, u"备注"_s},
                                 {qlonglong(13800138000), u"张三"_s, u"北京"_s, u"第一个文件"_s}}}));
        QVERIFY(WriteXlsx(two, {{{u"目录"_s}}, kSheet}));
        BoxAnswerer box;
        Tfmmain w;
        w.WMDropFiles({one, two});
        QCOMPARE(Captions(w.ListFile), (QStringList{u"list.xlsx"_s, u"list.xlsx"_s}));
        TFileList* first = Tfmmain::FileOf(w.ListFile->topLevelItem(0));
        TFileList* second = Tfmmain::FileOf(w.ListFile->topLevelItem(1));
        QTRY_VERIFY_WITH_TIMEOUT(AllRead(w), 20000);
        QCOMPARE(first->FilePath, one);
        QCOMPARE(first->SheetPage, 1);
        QCOMPARE(first->SLData.value(1), u"13800138000\t张三\t北京\t第一个文件"_s);
        QCOMPARE(first->iCol, 4);
        QCOMPARE(second->FilePath, two);
        QCOMPARE(second->SheetPage, 2);
        QCOMPARE(second->SLData, kSheetRows);
        QCOMPARE(second->iCol, 2);
    }

    void removeAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("removed");
        QTest::newRow("OK removes") << platform::IDOK << true;
        QTest::newRow("Cancel keeps") << platform::IDCANCEL << false;
    }
    void removeAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, removed);
        BoxAnswerer box(answer);
        Tfmmain w;
        // Records that are already read are added without any import.
        QTreeWidgetItem* a = w.AppendFileEntry(ReadRecord(u"same.xlsx"_s, {u"A"_s, u"a1"_s}));
        QTreeWidgetItem* b = w.AppendFileEntry(ReadRecord(u"same.xlsx"_s, {u"B"_s, u"b1"_s}));
        TFileList* kept = Tfmmain::FileOf(a);
        // Only the second entry is selected, so the first must stay whatever the answer.
        b->setSelected(true);
        w.SpeedButton5->click();
        // Entries are recorded as "caption|text".
        QCOMPARE(box.asked, QStringList{u"提示|确定要移除选定的文件吗?"_s});
        QCOMPARE(box.kinds, QList<platform::MessageKind>{platform::MessageKind::Question});
        QCOMPARE(w.ListFile->topLevelItemCount(), removed ? 1 : 2);
        QCOMPARE(Tfmmain::FileOf(w.ListFile->topLevelItem(0)), kept);
        QCOMPARE(kept->SLData, (QStringList{u"A"_s, u"a1"_s}));
    }

    void removeWithoutSelection()
    {
        BoxAnswerer box;
        Tfmmain w;
        w.AppendFileEntry(ReadRecord(u"a.xlsx"_s, {u"A"_s, u"a1"_s}));
        w.SpeedButton5->click();
        QCOMPARE(box.asked, QStringList{u"提示|请先选择一个要查询的文件！"_s});
        QCOMPARE(box.kinds, QList<platform::MessageKind>{platform::MessageKind::Information});
        QCOMPARE(w.ListFile->topLevelItemCount(), 1);
    }

    void removingTheShownFileClearsThePage()
    {
        BoxAnswerer box;
        Tfmmain w;
        QStringList rows{u"A"_s};
        // A header plus 120 data rows, more than fits on one page: the first page shows 49 items.
        for (int i = 1; i <= 120; ++i)
            rows << u"r%1"_s.arg(i);
        QTreeWidgetItem* a = w.AppendFileEntry(ReadRecord(u"a.xlsx"_s, rows));
        a->setSelected(true);
        w.ListFileClick();
        QCOMPARE(w.listdata->topLevelItemCount(), 49);
        w.SpeedButton5->click();
        QCOMPARE(w.ListFile->topLevelItemCount(), 0);
        QVERIFY(!w.SLData);
        QCOMPARE(w.listdata->topLevelItemCount(), 0);
        QVERIFY(!w.lblnext->isEnabled());
        QVERIFY(w.lblsumpage->text().isEmpty());
        // Paging with nothing shown leaves the list empty.
        w.lblfirstClick(w.lblnext); // nothing to page through
        QCOMPARE(w.listdata->topLevelItemCount(), 0);
    }

    void aFileBeingReadIsNotShownOrRemoved()
    {
        BoxAnswerer box(platform::IDOK);
        DialogAnswerer dialog(m_book);
        Tfmmain w;
        // The import's completion reaches the window only through the event loop, so the record
        // stays at -1 until the wait below.
        w.ToolButton2->click();
        // Its completion cannot run before the event loop does: the import
        // is under way.
        QTreeWidgetItem* entry = w.ListFile->topLevelItem(0);
        TFileList* file = Tfmmain::FileOf(entry);
        QCOMPARE(file->stat, qint8(-1));
        entry->setSelected(true);
        w.ListFileClick();
        QVERIFY(!w.SLData);
        w.SpeedButton5->click();
        QCOMPARE(w.ListFile->topLevelItemCount(), 1);
        // Showing and removing are both refused while loading, each with the same message.
        QCOMPARE(box.asked,
                 (QStringList{u"提示|文件正在加载，请稍后..."_s, u"提示|文件正在加载，请稍后..."_s}));

        // After the import ends, both actions go through.
        QTRY_COMPARE_WITH_TIMEOUT(file->stat, qint8(0), 20000);
        box.asked.clear();
        w.ListFileClick();
        QCOMPARE(w.SLData, &file->SLData);
        w.SpeedButton5->click();
        QCOMPARE(box.asked, QStringList{u"提示|确定要移除选定的文件吗?"_s});
        QCOMPARE(w.ListFile->topLevelItemCount(), 0);
    }

    void closingWhileImporting()
    {
        // The window's end joins the import before it frees the records.
        BoxAnswerer box;
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < 4; ++i) {
            paths << dir.filePath(u"f%1.xlsx"_s.arg(i));
            QVERIFY(QFile::copy(m_book, paths.last()));
        }
        {
            // The window is destroyed with four imports possibly still running, and no message box
            // may appear.
            Tfmmain w;
            w.WMDropFiles(paths);
            QCOMPARE(w.ListFile->topLevelItemCount(), 4);
        }
        QVERIFY(box.asked.isEmpty());
    }

private:
    QTemporaryDir m_dir;
    QString m_book;
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Windows closed during the tests must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    TestFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_files.moc"
