/*
 * Checks that the view-based cell helpers the jobs use agree with the row list. SplitCellViews
 * must yield the same cells as SplitCells for every line-break, blank and control-character case.
 * FindNumberCell must return the first cell of exactly 11 ASCII digits, or -1 when there is none,
 * and LastFilledCellView must return the last non-empty index.
 */
#include "lookup/RowCells.h"
#include "sheets/RowList.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

QStringList Texts(const QList<QStringView>& views)
{
    QStringList texts;
    for (QStringView view : views)
        texts << view.toString();
    return texts;
}

} // namespace

// The jobs split rows into views; the views must be the row list's own cells.
class TestRowCells : public QObject
{
    Q_OBJECT
private slots:
    void splitsAsTheRowList_data()
    {
        QTest::addColumn<QString>("row");
        QTest::newRow("empty") << QString();
        QTest::newRow("one cell") << u"x"_s;
        QTest::newRow("one tab") << u"\t"_s;
        QTest::newRow("x and a tab") << u"x\t"_s;
        QTest::newRow("x and two tabs") << u"x\t\t"_s;
        QTest::newRow("inner empty cells") << u"a\t\tb\t\t\tc"_s;
        QTest::newRow("CR LF") << u"a\r\nb"_s;
        QTest::newRow("CR and a tab is one break") << u"a\r\tb"_s;
        QTest::newRow("LF and CR are two") << u"a\n\rb"_s;
        QTest::newRow("tab and CR") << u"a\t\rb"_s;
        QTest::newRow("lone CR at the end") << u"a\r"_s;
        QTest::newRow("blanks") << u"  \t  "_s;
        QTest::newRow("control characters stay") << u"\x01\t\x0b\x0c\t\x1f"_s;
        QTest::newRow("wide text") << u"张三\t13800138000\t北京"_s;
    }
    void splitsAsTheRowList()
    {
        QFETCH(QString, row);
        // Starts with a stale view, so the split must replace the list rather than append to it.
        QList<QStringView> cells{u"stale"};
        SplitCellViews(row, cells);
        QCOMPARE(Texts(cells), SplitCells(row));
    }

    void numberCell_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<int>("index");
        QTest::newRow("none") << QStringList{u"a"_s, u"1380013800"_s} << -1;
        QTest::newRow("first of two") << QStringList{u"a"_s, u"13800138000"_s, u"13912345678"_s} << 1;
        // The length must be exactly 11.
        QTest::newRow("12 digits") << QStringList{u"138001380001"_s} << -1;
        // Blanks are not trimmed before the check, so neither padded cell qualifies.
        QTest::newRow("blank inside") << QStringList{u"1380013800 "_s, u" 13800138000"_s} << -1;
        QTest::newRow("full-width") << QStringList{u"１３８００１３８０００"_s} << -1;
        // The first cell contains a letter, so the answer is index 1 even though that cell is all
        // zeros.
        QTest::newRow("letters") << QStringList{u"1380013800x"_s, u"00000000000"_s} << 1;
    }
    void numberCell()
    {
        QFETCH(QStringList, cells);
        QFETCH(int, index);
        QList<QStringView> views;
        for (const QString& cell : cells)
            views << cell;
        QCOMPARE(FindNumberCell(views), qsizetype(index));
    }

    void lastFilledCell()
    {
        const QStringList cells{u"a"_s, QString(), u"b"_s, QString()};
        QList<QStringView> views;
        for (const QString& cell : cells)
            views << cell;
        QCOMPARE(LastFilledCellView(views), 2);
        // All-empty cells, or no cells at all, give -1.
        QCOMPARE(LastFilledCellView({QStringView(), QStringView()}), -1);
        QCOMPARE(LastFilledCellView({}), -1);
    }
};

QTEST_GUILESS_MAIN(TestRowCells)
#include "tst_rowcells.moc"
