#pragma once

#include "spreadsheet/SheetEditor.h"

#include <QString>

namespace spreadsheet
{

// Writes a worksheet in the Unicode text format: UTF-16LE with a byte-order
// mark, one line per row from row 1 to the last row holding a value, each
// line the cells from column A to the last column holding a value, separated
// by tabs and ended by CR LF. Rows and columns start at A1, not at the first
// used cell, so a column's place in a line is its column in the sheet. Cells
// are never quoted; a tab or line break inside a cell becomes a space.
// The file is written atomically. Throws SpreadsheetError.
void saveAsUnicodeText(const SheetEditor& sheet, const QString& path);

// UTF-8 to UTF-16, invalid sequences as U+FFFD, tabs and line breaks as spaces.
void appendCellUtf16(std::u16string& out, std::string_view utf8);

} // namespace spreadsheet
