/*
 * Converts between column letters and numbers, and reads cells back out of a sheet's stored
 * records. appendText turns a cell record into the text it shows, choosing by the cell's kind and
 * using the shared strings and the cell's style format. findRow and findCell locate records by
 * binary search: rows are sorted by number, and each row's cells lie together from firstCell,
 * sorted by column.
 */
#include "spreadsheet/SheetData.h"

#include "spreadsheet/GeneralFormat.h"

#include <algorithm>

namespace spreadsheet
{

// Reads leading letters without regard to case as a base-26 number with no zero digit, so "AB" is
// 1*26+2 = 28, and "b7" stops at the digit with consumed set to 1. Returning as soon as the value
// passes kMaxColumns keeps the running product from overflowing.
std::uint32_t columnFromLetters(std::string_view ref, std::size_t* consumed)
{
    std::uint32_t column = 0;
    std::size_t i = 0;
    while (i < ref.size()) {
        char c = ref[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            break;
        column = column * 26 + std::uint32_t(c - 'A' + 1);
        if (column > kMaxColumns)
            return 0;
        ++i;
    }
    if (consumed)
        *consumed = i;
    return column;
}

void appendColumnLetters(std::string& out, std::uint32_t column)
{
    if (column >= 1 && column <= 26) {
        out += char('A' + column - 1);
        return;
    }
    // Builds the letters right to left: 28 gives rem 1 ('B') and leaves 1, which gives 'A';
    // reversed, that is "AB". Three letters reach kMaxColumns.
    char buffer[8];
    int n = 0;
    while (column > 0) {
        const std::uint32_t rem = (column - 1) % 26;
        buffer[n++] = char('A' + rem);
        column = (column - 1) / 26;
    }
    while (n > 0)
        out += buffer[--n];
}

void SheetData::appendText(std::string& out, const CellRecord& cell) const
{
    switch (cell.kind) {
    case CellKind::Empty:
        return;
    case CellKind::Shared:
        // A shared string index the table does not hold shows nothing.
        if (strings && strings->contains(cell.value))
            styles->format(cell.style).appendText(out, strings->at(cell.value));
        return;
    case CellKind::String:
        styles->format(cell.style).appendText(out, rawValue(cell));
        return;
    case CellKind::Boolean: {
        const auto v = rawValue(cell);
        // Only "1", "true" and "TRUE" count as true; any other stored text shows FALSE.
        out += (v == "1" || v == "true" || v == "TRUE") ? "TRUE" : "FALSE";
        return;
    }
    case CellKind::Error:
        out += rawValue(cell);
        return;
    case CellKind::Number: {
        const NumberFormat& format = styles->format(cell.style);
        // The General format works from the stored text directly, without parsing it to a double.
        if (format.isGeneral()) {
            appendGeneralFromText(out, rawValue(cell));
            return;
        }
        double value;
        // A value that does not parse as a number is shown as stored.
        if (parseNumber(rawValue(cell), value))
            format.appendNumber(out, value, date1904);
        else
            out += rawValue(cell);
        return;
    }
    }
}

const RowRecord* SheetData::findRow(std::uint32_t number) const
{
    // Most sheets have every row from 1 on: row n is then the n-th record.
    if (number >= 1 && number <= rows.size() && rows[number - 1].number == number &&
        (number == 1 || rows[number - 2].number < number))
        return &rows[number - 1];
    // Falls back to binary search, which also handles gaps; with duplicate row numbers lower_bound
    // gives the first.
    auto it = std::lower_bound(rows.begin(), rows.end(), number,
                               [](const RowRecord& r, std::uint32_t n) { return r.number < n; });
    return it != rows.end() && it->number == number ? &*it : nullptr;
}

const CellRecord* SheetData::findCell(const RowRecord& row, std::uint32_t column) const
{
    const auto begin = cells.begin() + row.firstCell;
    const auto end = begin + row.cellCount;
    auto it = std::lower_bound(begin, end, column,
                               [](const CellRecord& c, std::uint32_t n) { return c.column < n; });
    return it != end && it->column == column ? &*it : nullptr;
}

} // namespace spreadsheet
