#pragma once

#include "spreadsheet/SheetData.h"
#include "spreadsheet/WorkbookPackage.h"
#include "spreadsheet/XmlScanner.h"

namespace spreadsheet
{

// Reads one worksheet part of a package in a single pass over its XML.
// Only rows and cells that are present take memory, whatever the sheet's
// declared dimension says.
SheetData readSheet(WorkbookPackage& package, const PackageSheet& sheet);

// The same on XML already in memory (used by tests and the writer).
void parseSheetXml(SheetData& data);
// The same on XML still arriving (see XmlScanner).
void parseSheetXml(SheetData& data, const XmlScanner::MoreInput& more);

} // namespace spreadsheet
