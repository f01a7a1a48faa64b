#include "spreadsheet/SheetEditor.h"

#include <algorithm>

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
    return m_deleted > 0 && physicalRow < m_dead.size() && m_dead[physicalRow];
}

std::uint32_t SheetEditor::physicalRow(std::uint32_t logicalRow) const
{
    if (m_deleted == 0)
        return logicalRow <= kMaxRows ? logicalRow : 0;
    if (logicalRow == 0 || logicalRow > kMaxRows - m_deleted)
        return 0;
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
    std::uint32_t live = 0;
    for (std::uint32_t i = physicalRow; i > 0; i -= i & (~i + 1))
        live += m_tree[i];
    return live;
}

void SheetEditor::deleteRows(std::uint32_t firstLogical, std::uint32_t lastLogical)
{
    if (m_tree.empty())
        buildTree();
    for (std::uint32_t n = firstLogical; n <= lastLogical; ++n) {
        // the rows below move up, so the same logical number is deleted again
        const std::uint32_t physical = physicalRow(firstLogical);
        if (physical == 0)
            break;
        m_dead[physical] = 1;
        ++m_deleted;
        for (std::uint32_t i = physical; i <= kMaxRows; i += i & (~i + 1))
            --m_tree[i];
    }
}

const SheetEditor::Override* SheetEditor::findOverride(std::uint32_t physicalRow, std::uint32_t column) const
{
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
    const Override o{column, std::uint32_t(m_texts.size()), std::uint32_t(utf8.size()), m_rowHead[physical]};
    m_texts.append(utf8.data(), utf8.size());
    m_rowHead[physical] = std::uint32_t(m_overrides.size());
    m_overrides.push_back(o);
}

std::vector<std::uint32_t> SheetEditor::rowsWithOverrides() const
{
    std::vector<std::uint32_t> rows;
    for (std::uint32_t r = 1; r < m_rowHead.size(); ++r)
        if (m_rowHead[r] != kNone)
            rows.push_back(r);
    return rows;
}

} // namespace spreadsheet
