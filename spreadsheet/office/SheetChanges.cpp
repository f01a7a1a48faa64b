/*
 * Keeps a sheet's queued cell writes and row deletions, counted in "base rows", the numbering the
 * office had at the last flush, while callers give rows as they stand now. m_deleted holds sorted,
 * disjoint base intervals that never touch, and m_deletedThrough holds their running totals.
 * m_writes maps (base row, column) to text, ordered by row then column. baseRow maps today's rows
 * to base rows and deletedBefore maps them back. deletionsBottomUp and writeBlocks produce what
 * the worksheet applies, in that order, and clear empties everything.
 */
#include "spreadsheet/office/SheetChanges.h"

#include <algorithm>
#include <climits>

namespace spreadsheet
{

// With [3,4] deleted (running total 2), today's row 3 passes interval 0 because 5 - 2 = 3 ≤ 3, so
// lo becomes 1 and the base row is 3 + 2 = 5. Row 2 passes nothing and stays 2.
int SheetChanges::baseRow(int row) const
{
    // Interval i leaves the rows after it shown from last + 1 - (deleted so
    // far) on; that start grows strictly from one interval to the next.
    std::size_t lo = 0;
    std::size_t hi = m_deleted.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (m_deleted[mid].last + 1 - m_deletedThrough[mid] <= row)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo == 0 ? row : row + m_deletedThrough[lo - 1];
}

// This counts deleted base rows below base. With [3,4] deleted, base 7 gives 2, so the row now
// stands at 5. A base of 4, inside the interval, gives 2 - 1 = 1.
int SheetChanges::deletedBefore(int base) const
{
    const auto it = std::partition_point(m_deleted.begin(), m_deleted.end(),
                                         [base](const Interval& i) { return i.first < base; });
    if (it == m_deleted.begin())
        return 0;
    const auto i = std::size_t(it - m_deleted.begin()) - 1;
    const int through = m_deletedThrough[i];
    return m_deleted[i].last < base ? through : through - (m_deleted[i].last - base + 1);
}

void SheetChanges::setCell(int row, int column, const QString& text)
{
    m_writes[{baseRow(row), column}] = text;
}

const QString* SheetChanges::pendingCell(int row, int column) const
{
    const auto it = m_writes.find({baseRow(row), column});
    return it == m_writes.end() ? nullptr : &it->second;
}

void SheetChanges::deleteRows(int first, int last)
{
    // The rows shown as first..last are contiguous now but may be split by
    // base intervals deleted before; collect the base runs between them.
    std::vector<Interval> added;
    // With [3,4] deleted, deleteRows(2,3) starts at base 2. The next interval caps the run at
    // [2,2], and the remaining row continues after it as [5,5].
    int base = baseRow(first);
    int remaining = last - first + 1;
    auto next = std::partition_point(m_deleted.begin(), m_deleted.end(),
                                     [base](const Interval& i) { return i.first <= base; });
    while (remaining > 0) {
        // With no interval ahead the limit is INT_MAX; the long long arithmetic keeps limit - base
        // + 1 from overflowing.
        const int limit = next != m_deleted.end() ? next->first - 1 : INT_MAX;
        const int run = int(std::min<long long>(remaining, (long long)limit - base + 1));
        added.push_back({base, base + run - 1});
        remaining -= run;
        if (remaining > 0) {
            base = next->last + 1;
            ++next;
        }
    }
    // Writes queued for a deleted row are dropped; the INT_MIN column bound covers every column of
    // those rows.
    for (const Interval& gone : added)
        m_writes.erase(m_writes.lower_bound({gone.first, INT_MIN}),
                       m_writes.lower_bound({gone.last + 1, INT_MIN}));

    // Top-down deletions, the usual case, only ever touch the end.
    if (m_deleted.empty() || added.front().first > m_deleted.back().last) {
        const Interval& range = added.front();
        if (!m_deleted.empty() && range.first == m_deleted.back().last + 1) {
            m_deleted.back().last = range.last;
            m_deletedThrough.back() += range.last - range.first + 1;
        } else {
            m_deleted.push_back(range);
            m_deletedThrough.push_back((m_deletedThrough.empty() ? 0 : m_deletedThrough.back()) + range.last -
                                       range.first + 1);
        }
        return;
    }
    // Runs can land between or beside old intervals, so everything is sorted and merged again,
    // touching intervals included. [2,2], [3,4] and [5,5] become [2,5], with a total of 4.
    m_deleted.insert(m_deleted.end(), added.begin(), added.end());
    std::sort(m_deleted.begin(), m_deleted.end(),
              [](const Interval& a, const Interval& b) { return a.first < b.first; });
    std::vector<Interval> merged;
    for (const Interval& i : m_deleted) {
        if (!merged.empty() && i.first <= merged.back().last + 1)
            merged.back().last = std::max(merged.back().last, i.last);
        else
            merged.push_back(i);
    }
    m_deleted = std::move(merged);
    // A merge can change any interval, so every total is recomputed.
    rebuildCounts(0);
}

// Totals before from are kept and summing resumes from them.
void SheetChanges::rebuildCounts(std::size_t from)
{
    m_deletedThrough.resize(m_deleted.size());
    int total = from == 0 ? 0 : m_deletedThrough[from - 1];
    for (std::size_t i = from; i < m_deleted.size(); ++i) {
        total += m_deleted[i].last - m_deleted[i].first + 1;
        m_deletedThrough[i] = total;
    }
}

// Ranges are given as first and count in base numbering, highest first, so each removal leaves the
// lower ranges' indices unchanged.
std::vector<SheetChanges::RowRange> SheetChanges::deletionsBottomUp() const
{
    std::vector<RowRange> ranges;
    ranges.reserve(m_deleted.size());
    for (auto it = m_deleted.rbegin(); it != m_deleted.rend(); ++it)
        ranges.push_back({it->first, it->last - it->first + 1});
    return ranges;
}

// Each row's writes are split into runs of consecutive columns. A run joins the block of the same
// first column and width when that block ends right above it and stays within maxCells. Writes at
// (5,2), (5,3), (6,2) and (6,3) form one block two wide and two high at row 5. A single cell at
// (7,2) starts a new block, since its width differs.
std::vector<SheetChanges::Block> SheetChanges::writeBlocks(int maxCells) const
{
    std::vector<Block> blocks;
    // The block each column run last went into, to be continued by the same
    // run in the next row.
    std::map<std::pair<int, int>, std::size_t> open;
    auto it = m_writes.begin();
    while (it != m_writes.end()) {
        const int base = it->first.first;
        // The block's row is where the base row stands once the deletions are done.
        const int row = base - deletedBefore(base);
        while (it != m_writes.end() && it->first.first == base) {
            const int firstColumn = it->first.second;
            std::vector<const QString*> run;
            int column = firstColumn;
            while (it != m_writes.end() && it->first.first == base && it->first.second == column) {
                run.push_back(&it->second);
                ++it;
                ++column;
            }
            const int width = int(run.size());
            const auto key = std::make_pair(firstColumn, width);
            auto found = open.find(key);
            Block* block = nullptr;
            if (found != open.end()) {
                Block& candidate = blocks[found->second];
                // A run wider than maxCells still makes a block of its own. A new block replaces
                // the open entry for its key.
                if (candidate.firstRow + candidate.rows() == row &&
                    int(candidate.cells.size()) + width <= maxCells)
                    block = &candidate;
            }
            if (!block) {
                blocks.push_back(Block{row, firstColumn, width, {}});
                open[key] = blocks.size() - 1;
                block = &blocks.back();
            }
            for (const QString* text : run)
                block->cells.push_back(*text);
        }
    }
    return blocks;
}

void SheetChanges::clear()
{
    m_deleted.clear();
    m_deletedThrough.clear();
    m_writes.clear();
}

} // namespace spreadsheet
