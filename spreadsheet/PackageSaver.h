#pragma once

#include "spreadsheet/SheetEditor.h"
#include "spreadsheet/WorkbookPackage.h"

#include <QString>

#include <string>
#include <vector>

namespace spreadsheet
{

struct EditedSheet {
    std::string part;
    const SheetEditor* sheet;
};

// Writes the package to target with the edited sheets rewritten and every
// other part copied as stored. The file appears at target only when it is
// complete (a temporary file in the same folder, renamed over it).
// Throws SpreadsheetError; target is then left as it was.
void savePackage(WorkbookPackage& package, const std::vector<EditedSheet>& edited, const QString& target);

} // namespace spreadsheet
