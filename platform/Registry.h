#pragma once

#include <QString>

// Keys under HKEY_CURRENT_USER, written the way the rest of the program names
// them ("SOFTWARE\\corvith\\zelka"). SOFTWARE\<vendor>\<key> is the INI file
// $XDG_CONFIG_HOME/<vendor>/<key>.conf, the file QSettings makes for
// organisation <vendor> and application <key>; a value is a key in it.
namespace platform
{

// The settings file that stands for a key path; empty for paths of another shape.
QString RegistryFilePath(const QString& keyPath);

bool RegKeyExists(const QString& keyPath);
bool RegValueExists(const QString& keyPath, const QString& valueName);
QString RegReadString(const QString& keyPath, const QString& valueName, const QString& defaultValue = {});
// Creates the key when missing. False when it cannot be written.
bool RegWriteString(const QString& keyPath, const QString& valueName, const QString& value);

} // namespace platform
