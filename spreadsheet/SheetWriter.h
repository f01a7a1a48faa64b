#pragma once

#include "spreadsheet/SheetEditor.h"

#include <functional>
#include <string_view>

namespace spreadsheet
{

// Writes the XML of an edited worksheet to sink in pieces. Rows and cells
// that did not change are copied byte for byte; moved rows get their new
// numbers; written texts become inline strings that keep the cell's style.
// After row deletions the dimension, merged cells, hyperlinks, conditional
// formats, data validations, protected ranges and the auto-filter are moved
// with the rows (ranges whose rows are all gone are removed). Formulas are
// not rewritten. Throws XmlError.
void writeSheetXml(const SheetEditor& sheet, const std::function<void(std::string_view)>& sink);

// Replaces (or, with an empty newValue and remove, drops) one attribute of a
// start tag; returns the tag unchanged when it has no such attribute.
std::string replaceAttribute(std::string_view tag, std::string_view name, std::string_view newValue,
                             bool remove = false);

} // namespace spreadsheet
