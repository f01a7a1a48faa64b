/*
 * Lists, kills and starts processes on Linux. ProcessSnapshot reads /proc directly; ShellExecute
 * and OpenInBrowser both end in StartDetached, which starts the program through QProcess without
 * waiting for it.
 */
#include "platform/Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>

namespace platform
{

QList<ProcessEntry> ProcessSnapshot()
{
    QList<ProcessEntry> entries;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const long pid = name.toLong(&ok);
        // Entries of /proc whose names are not positive numbers are not processes.
        if (!ok || pid <= 0)
            continue;
        QString exe = QFile::symLinkTarget(QStringLiteral("/proc/") + name + QStringLiteral("/exe"));
        // A process whose exe link cannot be read, such as another user's process or a kernel
        // thread, is left out.
        if (exe.isEmpty())
            continue;
        // A program that was replaced on disk while it runs (as an update does)
        // still names its old file.
        if (exe.endsWith(QStringLiteral(" (deleted)")))
            exe.chop(10);
        entries.append({static_cast<pid_t>(pid), exe, QFileInfo(exe).fileName()});
    }
    // /proc is listed by name as text, where "100" comes before "20"; sorting by pid gives numeric
    // order.
    std::sort(entries.begin(), entries.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return entries;
}

bool TerminateProcess(pid_t pid)
{
    // The pid check keeps kill from signalling a process group or every process, which 0 and
    // negative ids would do.
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

bool ShellExecute(const QString& program, const QString& arguments, const QString& workingDir)
{
    return StartDetached(program, QProcess::splitCommand(arguments), workingDir);
}

bool StartDetached(const QString& program, const QStringList& arguments, const QString& workingDir)
{
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Without a working folder the started program inherits this process's current folder.
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    return process.startDetached();
}

bool OpenInBrowser(const QString& address)
{
    for (const char* opener : {"xdg-open", "x-www-browser", "sensible-browser"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(opener));
        if (!path.isEmpty() && StartDetached(path, {address}))
            return true;
    }
    return false;
}

} // namespace platform
