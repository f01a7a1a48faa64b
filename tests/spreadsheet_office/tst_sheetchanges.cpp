/*
 * Checks that SheetChanges, given cell writes and row deletions in the row numbers shown at the
 * time of each call, yields deletions by base row and rectangular write blocks that reproduce the
 * edits. Each test replays the queued changes onto a fresh Grid with applied and compares the
 * result with a grid edited by hand. The random test also checks pendingCell against the model
 * after every step. Deletions are replayed before the blocks, since block rows count rows after
 * deletion.
 */
#include "spreadsheet/office/SheetChanges.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>
#include <vector>

using namespace spreadsheet;

namespace
{

// The sheet as plain rows of texts keyed by column: what the queued changes
// must amount to once sent.
using Grid = std::vector<std::map<int, QString>>;
using Ranges = QList<QPair<int, int>>;

// Puts each row's 1-based number in column 1, so a row that survives deletions can be recognised
// after it moves up.
Grid baseGrid(int rows)
{
    Grid grid{std::size_t(rows)};
    for (int r = 0; r < rows; ++r)
        grid[std::size_t(r)][1] = QStringLiteral("r%1").arg(r + 1);
    return grid;
}

// Replays the changes the way the office gets them: deletions first, lowest
// last, then the blocks.
Grid applied(Grid grid, const SheetChanges& changes)
{
    for (const auto& range : changes.deletionsBottomUp()) {
        // Ranges come highest first, so erasing one never shifts the base rows of those still to
        // come. Both ends are clamped, so a range past the last row erases nothing.
        const auto from = std::min(std::size_t(range.first - 1), grid.size());
        const auto to = std::min(from + std::size_t(range.count), grid.size());
        grid.erase(grid.begin() + qsizetype(from), grid.begin() + qsizetype(to));
    }
    // The small cap of 7 cells lets wider edits split into several blocks, so replay covers split
    // blocks too.
    for (const auto& block : changes.writeBlocks(7)) {
        for (int r = 0; r < block.rows(); ++r) {
            const auto row = std::size_t(block.firstRow + r - 1);
            if (grid.size() <= row)
                grid.resize(row + 1);
            for (int c = 0; c < block.columns; ++c)
                grid[row][block.firstColumn + c] = block.cells[std::size_t(r * block.columns + c)];
        }
    }
    return grid;
}

// Treats a cell of empty text as missing and drops empty rows at the end. A cleared cell, or a row
// grown past the end, then compares equal to one that was never there.
void trim(Grid& grid)
{
    for (auto& row : grid)
        for (auto it = row.begin(); it != row.end();)
            it = it->second.isEmpty() ? row.erase(it) : std::next(it);
    while (!grid.empty() && grid.back().empty())
        grid.pop_back();
}

} // namespace

class TestSheetChanges : public QObject
{
    Q_OBJECT

private slots:
    void deletionsMerge_data();
    void deletionsMerge();
    void writesFollowDeletions();
    void blocksAreRectangles();
    void randomEditsMatchAPlainModel();
};

void TestSheetChanges::deletionsMerge_data()
{
    QTest::addColumn<Ranges>("deletions"); // first, last as shown at the time
    QTest::addColumn<Ranges>("expected");  // base first, count, lowest last

    using L = Ranges;
    QTest::newRow("one row") << L{{5, 5}} << L{{5, 1}};
    // The export deletes row r again and again as the rows below move up.
    QTest::newRow("same row three times") << L{{7, 7}, {7, 7}, {7, 7}} << L{{7, 3}};
    // After shown row 3 is gone, shown row 6 is base row 7.
    QTest::newRow("separate rows, top down") << L{{3, 3}, {6, 6}} << L{{7, 1}, {3, 1}};
    QTest::newRow("row above a deleted block") << L{{7, 7}, {6, 6}} << L{{6, 2}};
    // Base row 5 is already gone, so shown rows 4 to 6 are base rows 4, 6 and 7; with 5 they make
    // base rows 4 to 7.
    QTest::newRow("range across an earlier deletion") << L{{5, 5}, {4, 6}} << L{{4, 4}};
    QTest::newRow("bottom up") << L{{9, 9}, {3, 4}} << L{{9, 1}, {3, 2}};
    // Shown row 4 is then base row 5, and the final shown row 3 is base row 4, filling the gap
    // between them.
    QTest::newRow("joins two blocks") << L{{3, 3}, {4, 4}, {3, 3}} << L{{3, 3}};
}

void TestSheetChanges::deletionsMerge()
{
    QFETCH(Ranges, deletions);
    QFETCH(Ranges, expected);
    SheetChanges changes;
    for (const auto& d : deletions)
        changes.deleteRows(d.first, d.second);
    Ranges got;
    for (const auto& range : changes.deletionsBottomUp())
        got.append({range.first, range.count});
    QCOMPARE(got, expected);
}

void TestSheetChanges::writesFollowDeletions()
{
    SheetChanges changes;
    changes.setCell(2, 5, QStringLiteral("kept"));
    changes.setCell(4, 5, QStringLiteral("deleted with its row"));
    // Deleting shown row 4 also drops the write already queued for it.
    changes.deleteRows(4, 4);
    changes.setCell(4, 5, QStringLiteral("row 5 moved up"));
    QCOMPARE(changes.baseRow(4), 5);
    QCOMPARE(*changes.pendingCell(4, 5), QStringLiteral("row 5 moved up"));
    QCOMPARE(*changes.pendingCell(2, 5), QStringLiteral("kept"));
    QVERIFY(changes.pendingCell(3, 5) == nullptr);

    Grid expected = baseGrid(6);
    expected[1][5] = QStringLiteral("kept");
    expected.erase(expected.begin() + 3);
    expected[3][5] = QStringLiteral("row 5 moved up");
    QCOMPARE(applied(baseGrid(6), changes), expected);
}

void TestSheetChanges::blocksAreRectangles()
{
    SheetChanges changes;
    for (int row = 2; row <= 4; ++row)
        for (int column = 5; column <= 8; ++column)
            changes.setCell(row, column, QStringLiteral("%1,%2").arg(row).arg(column));
    changes.setCell(5, 5, QStringLiteral("short row"));
    // With no practical cap the 3 by 4 rectangle stays whole. With a cap of 8 below, it splits
    // into rows 2 to 3 (8 cells) and row 4, which with the row 5 block makes three.
    const auto blocks = changes.writeBlocks(1 << 20);
    QCOMPARE(blocks.size(), std::size_t(2));
    QCOMPARE(blocks[0].firstRow, 2);
    QCOMPARE(blocks[0].firstColumn, 5);
    QCOMPARE(blocks[0].columns, 4);
    QCOMPARE(blocks[0].rows(), 3);
    // Index 5 is block row 1, column offset 1: row 3, column 6.
    QCOMPARE(blocks[0].cells[5], QStringLiteral("3,6"));
    QCOMPARE(blocks[1].firstRow, 5);
    QCOMPARE(blocks[1].rows(), 1);
    // A cap on the cells per call splits a block by rows.
    QCOMPARE(changes.writeBlocks(8).size(), std::size_t(3));
}

void TestSheetChanges::randomEditsMatchAPlainModel()
{
    // A fixed seed draws the same edits on every run, so a failure repeats.
    QRandomGenerator random(20240615);
    for (int round = 0; round < 300; ++round) {
        const int rows = 1 + int(random.bounded(40));
        Grid model = baseGrid(rows);
        SheetChanges changes;
        const int steps = 1 + int(random.bounded(30));
        for (int step = 0; step < steps; ++step) {
            // Rows up to three past the end let edits and probes reach beyond the sheet.
            const int row = 1 + int(random.bounded(rows + 3));
            if (random.bounded(3) == 0) {
                const int last = row + int(random.bounded(3));
                changes.deleteRows(row, last);
                const auto from = std::min(std::size_t(row - 1), model.size());
                const auto to = std::min(std::size_t(last), model.size());
                model.erase(model.begin() + qsizetype(from), model.begin() + qsizetype(to));
            } else {
                const int column = 1 + int(random.bounded(4));
                const QString text = random.bounded(5) == 0 ? QString() : QStringLiteral("w%1").arg(step);
                changes.setCell(row, column, text);
                if (model.size() < std::size_t(row))
                    model.resize(std::size_t(row));
                model[std::size_t(row - 1)][column] = text;
            }
            // Reads in between see the changes made so far.
            const int probe = 1 + int(random.bounded(rows + 3));
            // Column 2 is empty in the base grid, so an entry there comes only from a write.
            // pendingCell must report such a write, even one of empty text, at the row it has
            // since moved to.
            const QString* pending = changes.pendingCell(probe, 2);
            const bool modelHas =
                std::size_t(probe) <= model.size() && model[std::size_t(probe - 1)].count(2);
            QCOMPARE(pending != nullptr, modelHas);
            if (pending)
                QCOMPARE(*pending, model[std::size_t(probe - 1)].at(2));
        }
        Grid got = applied(baseGrid(rows), changes);
        trim(got);
        trim(model);
        QCOMPARE(got, model);
    }
}

QTEST_GUILESS_MAIN(TestSheetChanges)
#include "tst_sheetchanges.moc"
