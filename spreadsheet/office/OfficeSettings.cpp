#include "spreadsheet/office/OfficeSettings.h"

#include <QStandardPaths>

namespace spreadsheet
{

OfficeSettings OfficeSettings::defaults()
{
    OfficeSettings settings;
    // The program folder comes from a build-time macro; startTimeout keeps its default of 120
    // seconds.
    settings.programDir = QStringLiteral(ZELKA_OFFICE_PROGRAM_DIR);
    settings.profileRoot = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/zelka/office-profiles");
    return settings;
}

} // namespace spreadsheet
