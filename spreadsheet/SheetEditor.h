#pragma once

#include "spreadsheet/HugePageAllocator.h"
#include "spreadsheet/SheetData.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace spreadsheet
{

// A worksheet with the changes made to it: texts written into cells and whole
// rows deleted. The rows as read keep their physical numbers; a tree of
// counts over all row slots maps the row numbers seen after deletions
// ("logical") to them in O(log n), so deleting a row costs no moving of data.
// Callers pass row and column numbers within the sheet's limits. Lookups
// keep their last answer, since callers walk the rows in order: an editor is
// used by one thread at a time.
class SheetEditor
{
public:
    explicit SheetEditor(SheetData data);

    const SheetData& data() const { return m_data; }
    // Hands the cells over; the editor must not be used afterwards.
    SheetData takeData() { return std::move(m_data); }
    bool hasEdits() const { return m_deleted > 0 || !m_overrides.empty(); }
    bool hasDeletions() const { return m_deleted > 0; }

    // 0 when the logical row lies past the last slot left.
    std::uint32_t physicalRow(std::uint32_t logicalRow) const;
    // The logical number of a physical row that is not deleted.
    std::uint32_t logicalRow(std::uint32_t physicalRow) const;
    bool isDeleted(std::uint32_t physicalRow) const;

    void appendText(std::string& out, std::uint32_t logicalRow, std::uint32_t column) const;
    void setText(std::uint32_t logicalRow, std::uint32_t column, std::string_view utf8);
    void deleteRows(std::uint32_t firstLogical, std::uint32_t lastLogical);

    struct Override {
        std::uint32_t column;
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t next; // an older write to the same row
    };
    static constexpr std::uint32_t kNone = UINT32_MAX;
    std::uint32_t firstOverride(std::uint32_t physicalRow) const
    {
        return physicalRow < m_rowHead.size() ? m_rowHead[physicalRow] : kNone;
    }
    const Override& override(std::uint32_t index) const { return m_overrides[index]; }
    std::string_view overrideText(const Override& o) const
    {
        return std::string_view(m_texts).substr(o.offset, o.length);
    }
    // The newest text written to the cell, if any.
    const Override* findOverride(std::uint32_t physicalRow, std::uint32_t column) const;
    // Physical rows that hold written texts, ascending.
    std::vector<std::uint32_t> rowsWithOverrides() const;

private:
    void buildTree();
    std::uint32_t physicalFromTree(std::uint32_t logicalRow) const;
    std::uint32_t logicalFromTree(std::uint32_t physicalRow) const;

    SheetData m_data;
    LargeVector<std::uint32_t> m_tree; // Fenwick tree of live slots, built on the first deletion
    LargeVector<std::uint8_t> m_dead;
    std::uint32_t m_deleted = 0;
    LargeVector<std::uint32_t> m_rowHead;
    LargeVector<Override> m_overrides;
    LargeString m_texts;
    // Texts written lately, by offset and length: the same few texts written
    // into row after row are stored once.
    std::pair<std::uint32_t, std::uint32_t> m_recentTexts[8] = {};
    std::uint32_t m_nextRecent = 0;

    // The last answers of physicalRow() and logicalRow(); 0 for none.
    mutable std::uint32_t m_lastLogical = 0;
    mutable std::uint32_t m_lastPhysical = 0;
    mutable std::uint32_t m_countedPhysical = 0;
    mutable std::uint32_t m_countedLive = 0;
};

} // namespace spreadsheet
