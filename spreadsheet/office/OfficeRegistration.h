#pragma once

#include <QString>

namespace spreadsheet
{

// Puts LibreOffice Calc in line after the applications registered so far.
// Programs linking the spreadsheet library get this call at start-up; more
// calls do nothing.
void registerOfficeApplication();

// Why this build cannot drive the office, or empty when it can.
QString officeSupportMissing();

} // namespace spreadsheet
