/*
 * Runs copies of a small companion program for tests and reads the log they all share. The
 * constructor points ZELKA_COMPANION_LOG at a file in the fixture's temporary folder, which every
 * process started afterwards from this one inherits. It also ends any leftover window of the two
 * classes. StartRunning and WaitForLine poll that log, and StopAll ends companions first by
 * message and then by the process ids found on the log's pid lines.
 */
#include "CompanionFixture.h"

#include "platform/WindowClass.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace
{

const QStringList kClasses{QStringLiteral("Tfmhoxmain"), QStringLiteral("Tfmcvdrux")};
const QStringList kNames{QStringLiteral("Arvoka"), QStringLiteral("Beskal"), QStringLiteral("Cimuno"),
                         QStringLiteral("Druxel")};
constexpr platform::UINT kQuit = 0x0010;

} // namespace

// m_dir is declared before m_log, so the folder exists by the time the log path is built from it.
CompanionFixture::CompanionFixture() : m_log(m_dir.filePath(QStringLiteral("companions.log")))
{
    qputenv("ZELKA_COMPANION_LOG", QFile::encodeName(m_log));
    StopWindows();
}

CompanionFixture::~CompanionFixture()
{
    StopAll();
}

bool CompanionFixture::Install(const QString& exePath)
{
    if (!QDir().mkpath(QFileInfo(exePath).path()))
        return false;
    QFile::remove(exePath);
    // The copy's file name, chosen by the caller, decides which companion number the program takes
    // on.
    if (!QFile::copy(QStringLiteral(ZELKA_STANDIN_COMPANION), exePath))
        return false;
    return QFile::setPermissions(exePath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool CompanionFixture::StartRunning(const QString& exePath)
{
    // Counting start lines first lets the loop tell this start from earlier ones. The newest start
    // line must then contain " 1 " followed by exePath, meaning the program listens and is this
    // executable.
    const int before = static_cast<int>(Lines(QStringLiteral("start ")).size());
    if (!QProcess::startDetached(exePath, {}))
        return false;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (Lines(QStringLiteral("start ")).size() > before)
            return Lines(QStringLiteral("start ")).constLast().contains(QStringLiteral(" 1 ") + exePath);
        // Sleeps without turning the event loop, unlike WaitForLine.
        QThread::msleep(20);
    }
    return false;
}

QStringList CompanionFixture::LogLines() const
{
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList CompanionFixture::Lines(const QString& prefix) const
{
    QStringList lines;
    for (const QString& line : LogLines()) {
        if (line.startsWith(prefix))
            lines.append(line);
    }
    return lines;
}

bool CompanionFixture::WaitForLine(const QString& prefix, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!Lines(prefix).isEmpty())
            return true;
        // Keep the caller's event loop turning: the code under test may
        // depend on it to get its work done.
        QTest::qWait(20);
    }
    // One last check after the deadline catches a line written during the final wait.
    return !Lines(prefix).isEmpty();
}

void CompanionFixture::ClearLog()
{
    StopAll();
    QFile::remove(m_log);
}

void CompanionFixture::StopAll()
{
    StopWindows();
    // A stand-in whose window class another one has taken over no longer
    // answers: end the ones this fixture's log knows by their id.
    for (const QString& line : Lines(QStringLiteral("pid "))) {
        // Each line reads "pid <id>", so the text after the first four characters is the id; text
        // that is not a number gives 0, which the check below skips.
        const pid_t pid = line.mid(4).toInt();
        // The executable's name is checked first so that an id reused by an unrelated process is
        // not signalled.
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (pid > 0 && kNames.contains(QFileInfo(exe).fileName()))
            ::kill(pid, SIGTERM);
    }
}

void CompanionFixture::StopWindows()
{
    for (const QString& className : kClasses) {
        QDeadlineTimer deadline(10000);
        // Sends the quit message for as long as a window of the class can be found, waiting up to
        // 2 seconds for each answer; the 10-second deadline per class ends the loop if a window
        // never goes away.
        while (const auto window = platform::FindWindow(className)) {
            platform::SendMessage(*window, kQuit, 0, 0, 2000);
            if (deadline.hasExpired())
                break;
            QThread::msleep(20);
        }
    }
}
