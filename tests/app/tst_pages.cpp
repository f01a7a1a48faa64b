/*
 * Tests how the main window pages a file's rows into listdata and how it reacts to clicks on the
 * file list and the paging links. ShowPage builds a page from a row list whose first entry is the
 * header. It sets the columns from the header, and on page 1 it may append result titles to that
 * header. It also counts pages of 50 entries and enables the four links, which all run
 * lblfirstClick and are told apart by their "tag" property. Further tests cover refusals for
 * loading or busy files, the green drawing of looked-up entries, and ClearFileList dropping the
 * page's pointer to freed rows.
 */
#include "WindowTestSupport.h"

#include "app/Tfmmain.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace
{

// The four result titles that the header step appends to a header.
const QStringList kTitles{u"归属地省份"_s, u"归属地城市"_s, u"运营商"_s, u"卡类型"_s};

// A header and `dataRows` rows "r<i>\tv<i>".
QStringList NumberedRows(int dataRows)
{
    // For example, NumberedRows(2) gives "编号\t值", "r1\tv1" and "r2\tv2", which is three entries
    // counting the header.
    QStringList rows{u"编号\t值"_s};
    for (int i = 1; i <= dataRows; ++i)
        rows << u"r%1\tv%1"_s.arg(i);
    return rows;
}

QStringList Range(int first, int last)
{
    // The first cells expected on a page, from r<first> to r<last>.
    QStringList cells;
    for (int i = first; i <= last; ++i)
        cells << u"r%1"_s.arg(i);
    return cells;
}

struct Links {
    bool first, pre, next, last;
};

Links LinksOf(const Tfmmain& w)
{
    // The order first, previous, next, last matches the `links` column of paging_data.
    return {w.lblfirst->isEnabled(), w.lblpre->isEnabled(), w.lblnext->isEnabled(), w.lbllast->isEnabled()};
}

QLabel* LinkByTag(Tfmmain& w, int tag)
{
    // Links are found by their tag, not by widget name: 0 first, 1 previous, 2 next, 3 last, as
    // the rows of paging_data use them.
    for (QLabel* label : {w.lblfirst, w.lblpre, w.lblnext, w.lbllast})
        if (label->property("tag").toInt() == tag)
            return label;
    return nullptr;
}

// Counts the pixels of a list entry drawn in a clearly green colour.
int GreenPixels(QTreeWidget* list, QTreeWidgetItem* item)
{
    // A pixel counts when its green exceeds both red and blue by more than 40. Standard green (0,
    // 128, 0) passes, while black or grey text does not.
    const QImage image = list->viewport()->grab().toImage();
    const QRect rect = list->visualItemRect(item);
    int green = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > c.red() + 40 && c.green() > c.blue() + 40)
                ++green;
        }
    return green;
}

// Clicks an entry of a list as the user does.
void ClickEntry(QTreeWidget* list, QTreeWidgetItem* item)
{
    // The click lands on the centre of the item's rect in viewport coordinates, so selection and
    // the click handler run as they do for a user.
    const QRect rect = list->visualItemRect(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

class IdleWorker : public platform::Worker
{
protected:
    // Its Execute does nothing; its address in objWorker is enough to mark a file as busy.
    void Execute() override {}
};

} // namespace

class TestPages : public QObject
{
    Q_OBJECT
private slots:
    // Writes the segment database where the window looks for it, as the other window tests do.
    void initTestCase() { WriteProgramFolderDb(); }

    // Clicks on the paging links (by tag) from page 1 of a header and 120
    // data rows, and the page each leads to.
    void paging_data()
    {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QList<bool>>("links"); // first, previous, next, last enabled
        const QList<bool> onFirst{false, false, true, true};
        const QList<bool> inside{true, true, true, true};
        const QList<bool> onLast{true, true, false, false};
        // 121 entries at 50 a page give 3 pages. Page 1 spends one entry on the header, so it
        // shows r1 to r49, page 2 shows r50 to r99, and page 3 shows r100 to r120.
        QTest::newRow("page 1: rows 1 to 49") << QList<int>{} << 1 << Range(1, 49) << onFirst;
        QTest::newRow("next: rows 50 to 99") << QList<int>{2} << 2 << Range(50, 99) << inside;
        QTest::newRow("next twice: rows 100 to 120") << QList<int>{2, 2} << 3 << Range(100, 120) << onLast;
        QTest::newRow("last") << QList<int>{3} << 3 << Range(100, 120) << onLast;
        QTest::newRow("next on the last page stays") << QList<int>{3, 2} << 3 << Range(100, 120) << onLast;
        QTest::newRow("previous from the last") << QList<int>{3, 1} << 2 << Range(50, 99) << inside;
        QTest::newRow("first from the last") << QList<int>{3, 0} << 1 << Range(1, 49) << onFirst;
        QTest::newRow("previous on page 1 stays") << QList<int>{1} << 1 << Range(1, 49) << onFirst;
    }
    void paging()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(int, page);
        QFETCH(QStringList, shown);
        QFETCH(QList<bool>, links);
        BoxAnswerer box;
        Tfmmain w;
        w.show();
        // Clicking the entry shows its rows and makes w.SLData point at the record's own list.
        QTreeWidgetItem* entry = w.AppendFileEntry(ReadRecord(u"a.xlsx"_s, NumberedRows(120)));
        ClickEntry(w.ListFile, entry);
        QCOMPARE(w.SLData, &Tfmmain::FileOf(entry)->SLData);
        for (int tag : clicks) {
            QLabel* link = LinkByTag(w, tag);
            // A disabled link takes no click; the handler is what the links run.
            if (link->isEnabled())
                QTest::mouseClick(link, Qt::LeftButton);
            else
                w.lblfirstClick(link);
        }
        QCOMPARE(w.iCurPage, page);
        QCOMPARE(w.iSumPage, 3);
        QCOMPARE(w.lblsumpage->text(), u"页数 %1/3 共121条记录"_s.arg(page));
        QCOMPARE(FirstCells(w.listdata), shown);
        const Links got = LinksOf(w);
        QCOMPARE((QList<bool>{got.first, got.pre, got.next, got.last}), links);
        QVERIFY(box.asked.isEmpty());
    }

    void pageCounts_data()
    {
        QTest::addColumn<int>("dataRows");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("shown");
        // 49 data rows plus the header make exactly 50 entries, which is one page; one more row
        // makes 51 entries and a second page.
        QTest::newRow("50 rows are one page") << 49 << u"页数 1/1 共50条记录"_s << 49;
        QTest::newRow("51 rows are two pages") << 50 << u"页数 1/2 共51条记录"_s << 49;
        QTest::newRow("a header and one row") << 1 << u"页数 1/1 共2条记录"_s << 1;
    }
    void pageCounts()
    {
        QFETCH(int, dataRows);
        QFETCH(QString, label);
        QFETCH(int, shown);
        Tfmmain w;
        QStringList rows = NumberedRows(dataRows);
        w.ShowPage(rows, 1);
        QCOMPARE(w.lblsumpage->text(), label);
        QCOMPARE(w.listdata->topLevelItemCount(), shown);
        // Page 1 always disables first and previous; next and last are enabled only when there is
        // a later page.
        QVERIFY(!w.lblfirst->isEnabled());
        QVERIFY(!w.lblpre->isEnabled());
        QCOMPARE(w.lblnext->isEnabled(), w.iSumPage > 1);
        QCOMPARE(w.lbllast->isEnabled(), w.iSumPage > 1);
    }

    // The header step on page 1: the columns, and the result titles added to
    // the header row of the data.
    void headerStep_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("row1");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QString>("headerAfter");
        // columnsAgain shows the columns after page 1 is drawn a second time from the header that
        // the first call changed.
        QTest::addColumn<QStringList>("columnsAgain"); // page 1 shown again
        const QStringList twoTitles = QStringList{u"号码"_s, u"姓名"_s} + kTitles;
        QTest::newRow("two titles get the four result titles")
            << u"号码\t姓名"_s << u"13800138000\t张三"_s << twoTitles
            << u"号码\t姓名\t归属地省份\t归属地城市\t运营商\t卡类型"_s << twoTitles;
        QTest::newRow("empty header cells take the titles")
            << u"号码\t姓名\t\t\t\t\t\t"_s << u"13800138000\t张三"_s << twoTitles
            << u"号码\t姓名\t归属地省份\t归属地城市\t运营商\t卡类型\t\t"_s << twoTitles;
        const QStringList abc = QStringList{u"A"_s, u"B"_s, u"C"_s} + kTitles;
        QTest::newRow("a header longer than the data row")
            << u"A\tB\tC"_s << u"1\t2"_s << abc << u"A\tB\tC\t归属地省份\t归属地城市\t运营商\t卡类型"_s
            << abc;
        // The titles land after the header's last cell, so they no longer
        // line up with the data columns once they are part of the header.
        QTest::newRow("a data row longer than the header")
            << u"A"_s << u"1\t2\t3"_s << QStringList{u"A"_s, QString(), QString()} + kTitles
            << u"A\t归属地省份\t归属地城市\t运营商\t卡类型"_s << QStringList{u"A"_s} + kTitles;
        // The two empty end cells are left out of the first columns. The titles are still appended
        // after them, so the second pass shows two empty columns before the titles.
        QTest::newRow("an empty last header cell ends the columns")
            << u"A\t\t"_s << u"1\t2"_s << QStringList{u"A"_s} + kTitles
            << u"A\t\t\t归属地省份\t归属地城市\t运营商\t卡类型"_s
            << QStringList{u"A"_s, QString(), QString()} + kTitles;
        const QStringList present{u"号码"_s, u"归属地省份"_s};
        // A header that already holds a result title gets no titles appended.
        QTest::newRow("titles already there")
            << u"号码\t归属地省份"_s << u"13800138000\t北京"_s << present << u"号码\t归属地省份"_s << present;
    }
    void headerStep()
    {
        QFETCH(QString, header);
        QFETCH(QString, row1);
        QFETCH(QStringList, columns);
        QFETCH(QString, headerAfter);
        QFETCH(QStringList, columnsAgain);
        Tfmmain w;
        QStringList rows{header, row1};
        // ShowPage takes the list by reference and writes the appended titles into its first
        // entry.
        w.ShowPage(rows, 1);
        QCOMPARE(Columns(w.listdata), columns);
        for (int k = 0; k < w.listdata->columnCount(); ++k)
            QCOMPARE(w.listdata->columnWidth(k), 100);
        QCOMPARE(rows.first(), headerAfter);
        QCOMPARE(w.listdata->topLevelItemCount(), 1);

        // Page 1 again adds no titles: they now come from the header.
        w.ShowPage(rows, 1);
        QCOMPARE(rows.first(), headerAfter);
        QCOMPARE(Columns(w.listdata), columnsAgain);
    }

    void blankAndShortRowsAreNotShown()
    {
        Tfmmain w;
        QStringList rows{u"A\tB\tC"_s, u"1\t2\t3"_s, QString(),       u" \t "_s,
                         u"x"_s,       u"y\tz"_s,    u"p\tq\tr\ts"_s, u"\t\t"_s};
        w.ShowPage(rows, 1);
        // idataCol is the zero-based index of the first data row's last cell, so "1\t2\t3" gives
        // 2. Any row with fewer cells than idataCol is not shown.
        QCOMPARE(w.idataCol, 2);
        // "x" has one cell, fewer than 2; "y\tz" has two and is shown.
        QCOMPARE(FirstCells(w.listdata), (QStringList{u"1"_s, u"y"_s, u"p"_s}));
        QTreeWidgetItem* y = w.listdata->topLevelItem(1);
        QCOMPARE(y->text(1), u"z"_s);
        QCOMPARE(y->text(2), QString());
        QTreeWidgetItem* p = w.listdata->topLevelItem(2);
        QCOMPARE(p->text(1), u"q"_s);
        QCOMPARE(p->text(2), u"r"_s);
        QCOMPARE(p->text(3), QString()); // cells past the first data row's last are not shown
        // Blank rows still count for the pages and the record count.
        QCOMPARE(w.lblsumpage->text(), u"页数 1/1 共8条记录"_s);
    }

    void laterPagesKeepTheColumnsOfPage1()
    {
        Tfmmain w;
        // 60 data rows make 61 entries and 2 pages. The rows on page 2 have two cells, fewer than
        // idataCol 3.
        QStringList rows = NumberedRows(60);
        rows[1] = u"r1\tv1\tx\ty"_s; // the first data row decides: last cell 3
        w.ShowPage(rows, 1);
        QCOMPARE(w.idataCol, 3);
        w.ShowPage(rows, 2);
        // Rows of two cells are now too short.
        QCOMPARE(w.listdata->topLevelItemCount(), 0);
        QCOMPARE(w.lblsumpage->text(), u"页数 2/2 共61条记录"_s);
    }

    void emptyRowsKeepLabelAndColumns()
    {
        Tfmmain w;
        QStringList rows = NumberedRows(120);
        // Page 2 of 3 is shown first, so the empty call below shows that the label and link state
        // are left from that call.
        w.ShowPage(rows, 2);
        const QStringList columns = Columns(w.listdata);
        QStringList empty;
        // An empty list shows no rows and keeps the earlier columns and label, yet w.SLData now
        // points at the empty list.
        w.ShowPage(empty, 1);
        QCOMPARE(w.listdata->topLevelItemCount(), 0);
        QCOMPARE(Columns(w.listdata), columns);
        QCOMPARE(w.lblsumpage->text(), u"页数 2/3 共121条记录"_s);
        QVERIFY(w.lblfirst->isEnabled());
        QCOMPARE(w.SLData, &empty);
    }

    void listFileClick()
    {
        BoxAnswerer box;
        Tfmmain w;
        w.show();
        QTreeWidgetItem* a = w.AppendFileEntry(ReadRecord(u"a.xlsx"_s, {u"A"_s, u"a1"_s}));
        QTreeWidgetItem* b = w.AppendFileEntry(ReadRecord(u"b.xlsx"_s, {u"B"_s, u"b1"_s, u"b2"_s}));
        // Nothing selected: nothing shown.
        w.ListFileClick();
        QVERIFY(!w.SLData);
        ClickEntry(w.ListFile, b);
        QCOMPARE(w.SLData, &Tfmmain::FileOf(b)->SLData);
        QCOMPARE(FirstCells(w.listdata), (QStringList{u"b1"_s, u"b2"_s}));
        ClickEntry(w.ListFile, a);
        QCOMPARE(w.SLData, &Tfmmain::FileOf(a)->SLData);
        QCOMPARE(FirstCells(w.listdata), QStringList{u"a1"_s});
        QCOMPARE(w.iCurPage, 1);
        QVERIFY(box.asked.isEmpty());
    }

    void busyFilesAreNotShown()
    {
        BoxAnswerer box;
        Tfmmain w;
        w.show();
        QTreeWidgetItem* shown = w.AppendFileEntry(ReadRecord(u"shown.xlsx"_s, NumberedRows(120)));
        // stat -1 marks this file as still loading.
        QTreeWidgetItem* loading = w.AppendFileEntry(ReadRecord(u"loading.xlsx"_s, {u"A"_s, u"a1"_s}, -1));
        ClickEntry(w.ListFile, shown);
        QCOMPARE(w.listdata->topLevelItemCount(), 49);

        // Clicking a loading file shows an Information box and leaves the previous file's page on
        // screen.
        ClickEntry(w.ListFile, loading);
        QCOMPARE(box.asked, QStringList{u"提示|文件正在加载，请稍后..."_s});
        QCOMPARE(box.kinds.last(), platform::MessageKind::Information);
        QCOMPARE(w.SLData, &Tfmmain::FileOf(shown)->SLData);
        QCOMPARE(w.listdata->topLevelItemCount(), 49);

        // A worker that takes up the shown file holds its pages too.
        IdleWorker worker;
        Tfmmain::FileOf(shown)->objWorker = &worker;
        // While the shown file has a worker, the next link shows a box and stays on page 1. Once
        // the worker pointer is cleared, the same click moves to page 2 with no box.
        QTest::mouseClick(w.lblnext, Qt::LeftButton);
        QCOMPARE(box.asked.size(), 2);
        QCOMPARE(box.asked.last(), u"提示|文件正在处理，请稍后..."_s);
        QCOMPARE(w.iCurPage, 1);
        Tfmmain::FileOf(shown)->objWorker = nullptr;
        QTest::mouseClick(w.lblnext, Qt::LeftButton);
        QCOMPARE(w.iCurPage, 2);
        QCOMPARE(box.asked.size(), 2);
    }

    void lookedUpFilesAreGreen()
    {
        Tfmmain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTreeWidgetItem* read = w.AppendFileEntry(ReadRecord(u"read.xlsx"_s, {u"A"_s, u"1"_s}));
        QTreeWidgetItem* done = w.AppendFileEntry(ReadRecord(u"done.xlsx"_s, {u"A"_s, u"1"_s}, 1));
        w.ListFile->clearSelection();
        // Selection is cleared so that the highlight colour cannot hide the text colour. The green
        // only appears after a repaint, hence the wait.
        QTRY_VERIFY(GreenPixels(w.ListFile, done) > 0);
        QCOMPARE(GreenPixels(w.ListFile, read), 0);

        // The handler's colour is the standard green.
        QStyleOptionViewItem option;
        // The draw handler sets green text and the list's font only for a looked-up file; for
        // other files it leaves the option as it was.
        w.ListFileAdvancedCustomDrawItem(done, option);
        QCOMPARE(option.palette.color(QPalette::Text), QColor(0, 128, 0));
        QCOMPARE(option.font, w.ListFile->font());
        QStyleOptionViewItem plain;
        const QColor before = plain.palette.color(QPalette::Text);
        w.ListFileAdvancedCustomDrawItem(read, plain);
        QCOMPARE(plain.palette.color(QPalette::Text), before);

        // A file looked up later turns green when the list is drawn again.
        Tfmmain::FileOf(read)->stat = 1;
        w.ListFile->viewport()->update();
        QTRY_VERIFY(GreenPixels(w.ListFile, read) > 0);
    }

    void clearFileListReleasesEverything()
    {
        Tfmmain w;
        QTreeWidgetItem* a = w.AppendFileEntry(ReadRecord(u"a.xlsx"_s, NumberedRows(3)));
        w.AppendFileEntry(ReadRecord(u"b.xlsx"_s, NumberedRows(3)));
        w.ShowPage(Tfmmain::FileOf(a)->SLData, 1);
        // Clearing deletes every record, so w.SLData must be reset to null along with the shown
        // rows.
        w.ClearFileList();
        QCOMPARE(w.ListFile->topLevelItemCount(), 0);
        // The page no longer points at freed rows.
        QVERIFY(!w.SLData);
        QCOMPARE(w.listdata->topLevelItemCount(), 0);
        // Pressing next after the clear must not show a page from the freed rows.
        w.lblfirstClick(w.lblnext);
        QVERIFY(!w.SLData);
    }
};

// A custom main replaces QTEST_MAIN so that quitting on the last closed window can be turned off.
// Windows shown and destroyed by single tests then cannot quit the application in the middle of
// the run.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pages.moc"
