#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

// Small stateless helpers that the whole program calls. Paths use "/" where
// the program's conventions speak of a backslash. GetAppPath, GetDigits,
// RightOfLast and FileSizeOf are called from worker threads as well.

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Executables carry no suffix on this system; names built from it read as
// "update" + ExeSuffix.
inline const QString ExeSuffix = QString();

// Folder of the running executable, ending in "/".
QString GetAppPath();
// File-name part of the running executable, extension included.
QString GetExeFileName();
// Path with a trailing "/" unless it is blank or already ends in one.
QString AddBackslash(const QString& Path);
// The part before the last Ch; Text itself when Ch does not occur.
QString LeftOfLast(const QString& Text, QChar Ch);
// The part after the last Ch (maybe empty); Default when Ch does not occur.
QString RightOfLast(const QString& Text, QChar Ch, const QString& Default);
// The ASCII digits of Text, in order.
QString GetDigits(const QString& Text);
// Size in bytes; 0 when it cannot be read. Files of 2 GiB or more give the
// largest positive 32-bit value rather than a wrapped size.
qint32 FileSizeOf(const QString& Path);
// The one message box: kind 1 information, 2 warning, 3 error (result 0),
// 4 question with OK and Cancel (IDOK or IDCANCEL); other kinds show nothing.
int ShowMsg(const QString& Text, const QString& Caption, quint8 Kind);
// "a.b.c.d" from the file's version section; "1.0.0.0" when it has none.
QString GetFileVersionStr(const QString& Path);
// Ends every process whose executable name matches (ASCII letters compared
// without case); true when the last termination tried succeeded.
bool KillProcessByName(const QString& ExeName);
// Ends the process with that id; false when there is none.
bool KillProcessById(quint32 Pid);
// Opens the address in the user's browser.
void OpenUrl(const QString& Address);
