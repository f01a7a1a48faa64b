#pragma once

#include "spreadsheet/HugePageAllocator.h"
#include "spreadsheet/SharedStrings.h"
#include "spreadsheet/Styles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spreadsheet
{

constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::uint32_t kMaxColumns = 16384;

enum class CellKind : std::uint8_t { Empty, Number, Shared, String, Boolean, Error };

struct CellRecord {
    std::uint32_t column = 0;
    std::uint32_t style = 0;
    std::uint32_t value = 0; // offset in the sheet XML or the arena, or the shared string index
    std::uint32_t length = 0;
    std::uint32_t xmlBegin = 0; // the <c> element in the sheet XML (xlsx only)
    std::uint32_t xmlEnd = 0;
    CellKind kind = CellKind::Empty;
    bool inArena = false;
};

struct RowRecord {
    std::uint32_t number = 0;
    std::uint32_t firstCell = 0;
    std::uint32_t cellCount = 0;
    std::uint32_t xmlBegin = 0; // the <row> element (xlsx only)
    std::uint32_t startTagEnd = 0;
    std::uint32_t xmlEnd = 0;
};

// The cells of one worksheet as read: records pointing into the sheet XML
// (kept for rewriting) or into an arena of decoded text. Rows are sparse.
class SheetData
{
public:
    LargeBuffer xml;
    LargeString arena;
    LargeVector<RowRecord> rows;
    LargeVector<CellRecord> cells;
    std::shared_ptr<const SharedStrings> strings;
    std::shared_ptr<const Styles> styles;
    bool date1904 = false;

    // Where <sheetData> sits in xml: the whole element and its content.
    std::size_t sheetDataBegin = 0;
    std::size_t contentBegin = 0;
    std::size_t contentEnd = 0;
    std::size_t sheetDataEnd = 0;
    std::string prefix; // namespace prefix of the sheet's elements, with its colon

    // The last row and column that hold a value.
    std::uint32_t lastRow = 0;
    std::uint32_t lastColumn = 0;

    std::string_view rawValue(const CellRecord& cell) const
    {
        const std::string_view source = cell.inArena ? std::string_view(arena) : std::string_view(xml);
        return source.substr(cell.value, cell.length);
    }
    // The text the cell shows, as UTF-8.
    void appendText(std::string& out, const CellRecord& cell) const;

    const RowRecord* findRow(std::uint32_t number) const;
    const CellRecord* findCell(const RowRecord& row, std::uint32_t column) const;
};

// "AB" -> 28; 0 when the text has no column letters or passes the last column.
std::uint32_t columnFromLetters(std::string_view ref, std::size_t* consumed = nullptr);
void appendColumnLetters(std::string& out, std::uint32_t column);

} // namespace spreadsheet
