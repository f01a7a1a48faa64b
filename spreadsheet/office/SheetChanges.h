#pragma once

#include <QString>

#include <map>
#include <utility>
#include <vector>

namespace spreadsheet
{

// Cell writes and row deletions made to one worksheet and not yet sent to
// the office, so that they can be sent as a few block calls. Rows and
// columns are 1-based. Callers address rows as the sheet shows them now,
// with every queued deletion made; the office still holds the sheet as it
// was at the last flush (its "base" rows). Rows are only ever removed, never
// inserted, which keeps the mapping between the two a sorted list of the
// deleted base intervals.
class SheetChanges
{
public:
    struct RowRange {
        int first; // base row
        int count;
    };
    // A rectangle of texts, in rows as they are once the deletions are made.
    struct Block {
        int firstRow = 0;
        int firstColumn = 0;
        int columns = 0;
        std::vector<QString> cells; // row after row
        int rows() const { return columns ? int(cells.size()) / columns : 0; }
    };

    bool isEmpty() const { return m_deleted.empty() && m_writes.empty(); }

    // The base row shown now as row.
    int baseRow(int row) const;

    void setCell(int row, int column, const QString& text);
    // The text queued for the cell, or nullptr.
    const QString* pendingCell(int row, int column) const;
    // Removes rows first to last as shown now; the rows below move up.
    void deleteRows(int first, int last);

    // The base rows to delete, lowest last, so that every range is still in
    // place when it is removed.
    std::vector<RowRange> deletionsBottomUp() const;
    // The writes that survive the deletions, as rectangles in rows shown
    // now; no block holds more than maxCells cells.
    std::vector<Block> writeBlocks(int maxCells) const;

    void clear();

private:
    struct Interval {
        int first;
        int last;
    };
    void rebuildCounts(std::size_t from);
    int deletedBefore(int baseRow) const;

    std::vector<Interval> m_deleted;                 // sorted, disjoint, never adjacent
    std::vector<int> m_deletedThrough;               // deleted base rows up to and including interval i
    std::map<std::pair<int, int>, QString> m_writes; // (base row, column)
};

} // namespace spreadsheet
