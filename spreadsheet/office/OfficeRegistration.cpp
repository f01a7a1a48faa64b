#include "spreadsheet/office/OfficeRegistration.h"

#include "spreadsheet/ApplicationRegistry.h"
#include "spreadsheet/office/OfficeApplication.h"

#include <mutex>

namespace spreadsheet
{

void registerOfficeApplication()
{
    // call_once makes repeated or concurrent calls register once; each call of the factory makes a
    // new OfficeApplication, which starts an office of its own.
    static std::once_flag once;
    std::call_once(once, [] {
        registerSpreadsheetApplication(QStringLiteral("LibreOffice Calc"),
                                       [] { return std::unique_ptr<Application>(new OfficeApplication); });
    });
}

QString officeSupportMissing()
{
    return QString();
}

} // namespace spreadsheet
