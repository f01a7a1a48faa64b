#pragma once

#include <QString>

// The user's shell folders and desktop launchers. A shell link is a
// freedesktop launcher ("Name.desktop") here.

// One of the user's shell folders by its value name; only "Desktop" (the XDG
// desktop folder) is known. Empty when the name is unknown or the folder does
// not exist.
QString GetShellFolder(const QString& ValueName);

// Writes a launcher for TargetPath at LinkPath, replacing a file of that name,
// and marks it executable. Only a LinkPath whose extension is ".desktop" (in
// any letter case) and which names a folder is written; IconPath may be empty.
// False when nothing was written.
bool CreateShortcut(const QString& TargetPath, const QString& Arguments, const QString& LinkPath,
                    const QString& Description, const QString& IconPath = {});
