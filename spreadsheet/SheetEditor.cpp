/*
 * Leaves a worksheet's cells as read and layers edits on top. Deleted rows are marked in a
 * per-slot dead flag and in a Fenwick tree of live counts. Written texts become per-row chains of
 * overrides into one text store. Callers use logical row numbers; physicalRow and logicalRow
 * translate them by a short forward walk from their last answer, or else through the tree. The
 * tree and the row-head table are allocated on first use with kMaxRows + 1 entries.
 */
#include "spreadsheet/SheetEditor.h"

#include <algorithm>
#include <iterator>

namespace spreadsheet
{

SheetEditor::SheetEditor(SheetData data) : m_data(std::move(data)) {}

void SheetEditor::buildTree()
{
    m_tree.assign(kMaxRows + 1, 0);
    for (std::uint32_t i = 1; i <= kMaxRows; ++i)
        m_tree[i] = i & (~i + 1); // every slot alive: node i covers lowbit(i) slots
    m_dead.assign(kMaxRows + 1, 0);
}

bool SheetEditor::isDeleted(std::uint32_t physicalRow) const
{
    // m_dead exists only after the first deletion, so the count is checked first.
    return m_deleted > 0 && physicalRow < m_dead.size() && m_dead[physicalRow];
}

namespace
{
// How far a lookup walks the slots on from its last answer before it asks
// the tree instead.
constexpr std::uint32_t kWalk = 64;
} // namespace

std::uint32_t SheetEditor::physicalRow(std::uint32_t logicalRow) const
{
    if (m_deleted == 0)
        return logicalRow <= kMaxRows ? logicalRow : 0;
    // After d deletions only kMaxRows - d logical rows remain.
    if (logicalRow == 0 || logicalRow > kMaxRows - m_deleted)
        return 0;
    // Callers walking rows in order ask for a number just past the last one. Example: last answer
    // logical 10 at physical 12, slot 13 dead; asking for 12 steps to 13 (dead), 14 (logical 11),
    // 15 (logical 12) and returns 15.
    if (m_lastLogical != 0 && logicalRow >= m_lastLogical && logicalRow - m_lastLogical <= kWalk) {
        std::uint32_t physical = m_lastPhysical;
        std::uint32_t logical = m_lastLogical;
        for (std::uint32_t steps = 0; logical < logicalRow && steps < kWalk; ++steps) {
            ++physical;
            if (!m_dead[physical])
                ++logical;
        }
        // If the walk used up kWalk steps short of the target, the tree answers instead.
        if (logical == logicalRow) {
            m_lastLogical = logicalRow;
            m_lastPhysical = physical;
            return physical;
        }
    }
    m_lastLogical = logicalRow;
    m_lastPhysical = physicalFromTree(logicalRow);
    return m_lastPhysical;
}

// Descends from step 2^20, taking each step whose node count stays below the remaining target. The
// position ends at the last slot with fewer than logicalRow live slots up to it, so the answer is
// the next slot: with every slot live and logicalRow 5, the position ends at 4 and 5 is returned.
std::uint32_t SheetEditor::physicalFromTree(std::uint32_t logicalRow) const
{
    // k-th live slot by binary lifting
    std::uint32_t position = 0;
    std::uint32_t remaining = logicalRow;
    for (std::uint32_t step = 1u << 20; step > 0; step >>= 1) {
        const std::uint32_t next = position + step;
        if (next <= kMaxRows && m_tree[next] < remaining) {
            position = next;
            remaining -= m_tree[next];
        }
    }
    return position + 1;
}

std::uint32_t SheetEditor::logicalRow(std::uint32_t physicalRow) const
{
    if (m_deleted == 0)
        return physicalRow;
    // Counts live slots forward from the cached physical row; asking for the same row again adds
    // nothing and returns the cached count.
    if (m_countedPhysical != 0 && physicalRow >= m_countedPhysical &&
        physicalRow - m_countedPhysical <= kWalk) {
        for (std::uint32_t p = m_countedPhysical + 1; p <= physicalRow; ++p)
            m_countedLive += m_dead[p] ? 0 : 1;
    } else {
        m_countedLive = logicalFromTree(physicalRow);
    }
    m_countedPhysical = physicalRow;
    return m_countedLive;
}

std::uint32_t SheetEditor::logicalFromTree(std::uint32_t physicalRow) const
{
    std::uint32_t live = 0;
    // Sums the live slots 1..physicalRow over the tree's prefix nodes.
    for (std::uint32_t i = physicalRow; i > 0; i -= i & (~i + 1))
        live += m_tree[i];
    return live;
}

void SheetEditor::deleteRows(std::uint32_t firstLogical, std::uint32_t lastLogical)
{
    if (m_tree.empty())
        buildTree();
    // Each pass deletes whatever row is now at firstLogical: deleting 3 to 5 with nothing dead yet
    // marks physical 3, 4 and 5.
    for (std::uint32_t n = firstLogical; n <= lastLogical; ++n) {
        // the rows below move up, so the same logical number is deleted again
        const std::uint32_t physical = physicalRow(firstLogical);
        // Stops once the range runs past the last live row.
        if (physical == 0)
            break;
        m_dead[physical] = 1;
        ++m_deleted;
        // Both cached answers predate this deletion, so they are cleared.
        m_lastLogical = 0;
        m_countedPhysical = 0;
        // Subtracts the slot from every tree node that covers it.
        for (std::uint32_t i = physical; i <= kMaxRows; i += i & (~i + 1))
            --m_tree[i];
    }
}

const SheetEditor::Override* SheetEditor::findOverride(std::uint32_t physicalRow, std::uint32_t column) const
{
    // Chains run newest first, so the first match is the latest write to that cell.
    for (std::uint32_t i = firstOverride(physicalRow); i != kNone; i = m_overrides[i].next)
        if (m_overrides[i].column == column)
            return &m_overrides[i];
    return nullptr;
}

void SheetEditor::appendText(std::string& out, std::uint32_t logicalRow, std::uint32_t column) const
{
    const std::uint32_t physical = physicalRow(logicalRow);
    if (physical == 0)
        return;
    // A written text takes precedence over the cell as read.
    if (const Override* o = findOverride(physical, column)) {
        out.append(overrideText(*o));
        return;
    }
    const RowRecord* row = m_data.findRow(physical);
    if (!row)
        return;
    if (const CellRecord* cell = m_data.findCell(*row, column))
        m_data.appendText(out, *cell);
}

void SheetEditor::setText(std::uint32_t logicalRow, std::uint32_t column, std::string_view utf8)
{
    const std::uint32_t physical = physicalRow(logicalRow);
    if (physical == 0)
        return;
    if (m_rowHead.empty())
        m_rowHead.assign(kMaxRows + 1, kNone);
    std::uint32_t offset = std::uint32_t(m_texts.size());
    bool known = false;
    // Reuses the stored copy when the same text was among the last eight written.
    for (const auto& [at, length] : m_recentTexts) {
        if (length == utf8.size() && std::string_view(m_texts).substr(at, length) == utf8) {
            offset = at;
            known = true;
            break;
        }
    }
    if (!known) {
        m_texts.append(utf8.data(), utf8.size());
        m_recentTexts[m_nextRecent] = {offset, std::uint32_t(utf8.size())};
        // Slots are overwritten in turn, oldest first.
        m_nextRecent = (m_nextRecent + 1) % std::size(m_recentTexts);
    }
    // The new override becomes the row's head and links to the previous head; older writes to the
    // same cell stay in the chain, shadowed.
    const Override o{column, offset, std::uint32_t(utf8.size()), m_rowHead[physical]};
    m_rowHead[physical] = std::uint32_t(m_overrides.size());
    m_overrides.push_back(o);
}

std::vector<std::uint32_t> SheetEditor::rowsWithOverrides() const
{
    std::vector<std::uint32_t> rows;
    // Scans every slot in order, so the result ascends; with no writes m_rowHead is empty and the
    // result is too.
    for (std::uint32_t r = 1; r < m_rowHead.size(); ++r)
        if (m_rowHead[r] != kNone)
            rows.push_back(r);
    return rows;
}

} // namespace spreadsheet
