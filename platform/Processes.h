#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace platform
{

// One running process, as a snapshot of /proc sees it.
struct ProcessEntry {
    pid_t pid = 0;
    QString exePath; // target of /proc/<pid>/exe ("" when it cannot be read)
    QString exeFile; // its file-name part
};

// All processes whose executable can be read, in ascending process id order.
QList<ProcessEntry> ProcessSnapshot();

// Ends the process at once (SIGKILL). True when the signal was delivered.
bool TerminateProcess(pid_t pid);

// Starts a program "through the shell": detached, its argument text split into
// arguments the way a command line is (no shell runs it). False when it could
// not be started.
bool ShellExecute(const QString& program, const QString& arguments = {}, const QString& workingDir = {});

// Same, with the arguments already split.
bool StartDetached(const QString& program, const QStringList& arguments, const QString& workingDir = {});

// Opens an address in the user's browser: the XDG opener, then
// x-www-browser, then sensible-browser. False when none could be started.
bool OpenInBrowser(const QString& address);

} // namespace platform
