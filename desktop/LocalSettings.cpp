/*
 * Runs the first-start steps for the settings file beside the executable. ReadSettings reads the
 * contact code, places the desktop launcher once (the "first" key guards it) and then records the
 * executable path in the registry. ProgramInfo::Running builds the folder, path and name those
 * steps use.
 */
#include "desktop/LocalSettings.h"

#include "desktop/DesktopShortcut.h"
#include "desktop/IniFile.h"
#include "platform/Registry.h"
#include "shell/Global.h"

#include <QFileInfo>

ProgramInfo ProgramInfo::Running()
{
    ProgramInfo info;
    info.folder = GetAppPath();
    info.exePath = info.folder + GetExeFileName();
    info.MyExeAppName = LeftOfLast(GetExeFileName(), QLatin1Char('.'));
    return info;
}

QString ReadSettings(const ProgramInfo& program)
{
    TIniFile ini(program.folder + SettingsFileName);
    const QString contactCode = ini.ReadString(SettingsSection, QStringLiteral("p"), QString());
    if (!ini.ReadBool(SettingsSection, QStringLiteral("first"), false)) {
        // Whether the launcher could be written is not looked at: "first"
        // only remembers that it has been tried.
        PlaceDesktopShortcut(program);
        ini.WriteString(SettingsSection, QStringLiteral("first"), QStringLiteral("1"));
    }
    WriteInstallMarker(program.exePath);
    return contactCode;
}

bool PlaceDesktopShortcut(const ProgramInfo& program)
{
    QString desktop = GetShellFolder(QStringLiteral("Desktop"));
    // With no desktop folder, desktop stays empty and the link path is just the launcher's file
    // name.
    if (!desktop.isEmpty())
        desktop = AddBackslash(desktop);
    const QString linkPath = desktop + program.MyExeAppName + QStringLiteral(".desktop");
    return CreateShortcut(program.exePath, QString(), linkPath, program.MyExeAppName, program.iconPath);
}

void WriteInstallMarker(const QString& exePath)
{
    // catch(...) takes every exception, including a failed read, so the marker never stops
    // ReadSettings.
    try {
        if (platform::RegReadString(InstallMarkerKey, InstallValue) != exePath)
            platform::RegWriteString(InstallMarkerKey, InstallValue, exePath);
    } catch (...) {
    }
}
