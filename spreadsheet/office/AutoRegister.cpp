#include "spreadsheet/office/OfficeRegistration.h"

// Linked as an object file into every program that uses the spreadsheet
// library, so that the office is in line before main() runs and without a
// call in the program's own code. No symbol leaves this file, so a program
// that gets it twice registers once.
namespace
{

const bool registered = [] {
    spreadsheet::registerOfficeApplication();
    return true;
}();

} // namespace
