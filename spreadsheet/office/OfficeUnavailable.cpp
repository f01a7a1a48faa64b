#include "spreadsheet/ApplicationRegistry.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/office/OfficeRegistration.h"

#include <mutex>

namespace spreadsheet
{

// Built when the LibreOffice SDK was not found: the office still takes its
// place in line, and says why it cannot do the job.
void registerOfficeApplication()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerSpreadsheetApplication(
            QStringLiteral("LibreOffice Calc"), []() -> std::unique_ptr<Application> {
                throw SpreadsheetError(
                    QStringLiteral("LibreOffice Calc cannot be used: %1").arg(officeSupportMissing()));
            });
    });
}

QString officeSupportMissing()
{
    return QStringLiteral(
        "this program was built without the LibreOffice SDK (Debian packages libreoffice-dev "
        "and libreoffice-dev-common); install them and LibreOffice Calc, then build again");
}

} // namespace spreadsheet
