#pragma once

#include "spreadsheet/office/OfficeSettings.h"

#include <QFileInfo>
#include <QString>

// The office the tests drive: the one found at build time.
inline bool officeInstalled()
{
    return QFileInfo(spreadsheet::OfficeSettings::defaults().programDir + QStringLiteral("/soffice.bin"))
        .isExecutable();
}

#define SKIP_WITHOUT_OFFICE()                                                                                \
    do {                                                                                                     \
        if (!officeInstalled())                                                                              \
            QSKIP("LibreOffice Calc is not installed (Debian package libreoffice-calc-nogui): nothing to "   \
                  "drive");                                                                                  \
    } while (false)

// A copy of a file of the test data in dir, under name.
QString copyTestFile(const QString& name, const QString& dir, const QString& as = QString());

// Whether the process has ended (a zombie counts as ended).
bool processGone(long long pid);
