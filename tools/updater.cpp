// update: installs a downloaded program package. The program writes
// "uplog.txt" (its executable's file name), leaves "update.zip" in its folder,
// starts this updater from the same folder and ends. The updater waits until
// that program no longer runs, unpacks the package into its own folder,
// deletes it and starts the program again.
#include "platform/Processes.h"
#include "service/UnpackArchive.h"
#include "shell/Global.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <cstdio>

namespace
{

// Long enough for a program to end after starting the updater.
constexpr int kWaitSeconds = 60;

void say(const QString& message)
{
    std::fprintf(stderr, "update: %s\n", message.toLocal8Bit().constData());
}

// The program's file name from the log; empty when it is missing or is not a
// plain file name of this folder.
QString programName(const QString& folder)
{
    QFile log(folder + QStringLiteral("uplog.txt"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QString name = QString::fromLocal8Bit(log.readLine()).trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return {};
    return name;
}

// Only copies of this folder's program count: a program of the same name
// elsewhere does not hold its files.
bool running(const QString& program)
{
    for (const platform::ProcessEntry& entry : platform::ProcessSnapshot()) {
        if (entry.exePath == program)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = GetAppPath();
    const QString name = programName(folder);
    if (name.isEmpty()) {
        say(QStringLiteral("no program named in %1uplog.txt").arg(folder));
        return 1;
    }
    const QString program = folder + name;

    QDeadlineTimer deadline(kWaitSeconds * 1000);
    while (running(program)) {
        if (deadline.hasExpired()) {
            say(QStringLiteral("%1 still runs; nothing installed").arg(program));
            return 2;
        }
        QThread::msleep(100);
    }

    int rc = 0;
    const QString package = folder + QStringLiteral("update.zip");
    if (QFile::exists(package)) {
        try {
            UnpackArchive(package, folder);
            QFile::remove(package);
        } catch (const UnpackError& e) {
            // The old program is started again; the package stays for a look.
            say(QString::fromUtf8(e.what()));
            rc = 3;
        }
    }
    if (!platform::StartDetached(program, {}, folder)) {
        say(QStringLiteral("cannot start %1").arg(program));
        return 4;
    }
    return rc;
}
