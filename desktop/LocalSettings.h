#pragma once

#include <QString>

// The settings file beside the program, the first-run desktop launcher and
// the install marker in the user's registry.

// The running program as these steps see it; tests describe another one.
struct ProgramInfo {
    QString folder;       // the program folder, ending with "/"
    QString exePath;      // full path of the running executable
    QString MyExeAppName; // the executable's file name without its last extension
    QString iconPath;     // icon for the launcher; none when empty

    static ProgramInfo Running();
};

inline const QString SettingsFileName = QStringLiteral("zelka.cfg");
inline const QString SettingsSection = QStringLiteral("config");
inline const QString InstallMarkerKey = QStringLiteral("SOFTWARE\\corvith\\zelka");
inline const QString InstallValue = QStringLiteral("install");

// Reads the settings file, places the launcher and records "first" on the
// first run, then writes the install marker. Returns the contact code ("p").
// Throws EIniFileException "Unable to write to <file>" when "first" cannot be
// written; the marker is then not written.
QString ReadSettings(const ProgramInfo& program);

// The launcher MyExeAppName + ".desktop" on the user's desktop. False when
// nothing was written.
bool PlaceDesktopShortcut(const ProgramInfo& program);

// Records the executable's path under the program's own key when the record
// differs from it (case-sensitively). Errors are swallowed.
void WriteInstallMarker(const QString& exePath);
