/*
 * Runs the office as a child by fork and execve, its standard streams on /dev/null and its
 * environment merged, and tracks it in m_pid and m_status. Every status query goes through poll(),
 * and once a status is recorded the pid is not waited on again. start() first kills and reaps any
 * earlier child, so one object holds one process at most.
 */
#include "spreadsheet/office/OfficeProcess.h"

#include "spreadsheet/SpreadsheetError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace spreadsheet
{

namespace
{

// The pointers point into strings, which must stay alive and unchanged while used; the trailing
// null ends the list as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Compares through the '=' so only a whole name matches: "LC_ALL=C.UTF-8" matches "LC_ALL=POSIX"
// but not "LC_ALLX=1".
bool sameName(const char* entry, const std::string& assignment)
{
    const auto eq = assignment.find('=');
    return std::strncmp(entry, assignment.c_str(), eq + 1) == 0;
}

} // namespace

OfficeProcess::~OfficeProcess()
{
    kill();
}

void OfficeProcess::start(const QString& program, const QStringList& arguments,
                          const QStringList& extraEnvironment)
{
    kill();
    m_status.reset();

    // Everything the child needs is prepared here: between fork and exec
    // only async-signal-safe calls are allowed.
    std::vector<std::string> argv{QFile::encodeName(program).toStdString()};
    for (const QString& a : arguments)
        argv.push_back(a.toLocal8Bit().toStdString());
    std::vector<std::string> env;
    for (const QString& e : extraEnvironment)
        env.push_back(e.toLocal8Bit().toStdString());
    // The extra variables come first and any inherited entry with the same name is left out, so
    // the child sees each name once.
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (std::size_t i = 0; i < std::size_t(extraEnvironment.size()); ++i)
            replaced = replaced || sameName(*e, env[i]);
        if (!replaced)
            env.emplace_back(*e);
    }
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        throw SpreadsheetError(QStringLiteral("/dev/null cannot be opened (%1)")
                                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Taken before fork so the child can tell whether its parent ended before the death signal was
    // set.
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent is already gone the signal will never come, so the child exits rather than
        // leave an office behind.
        if (::getppid() != parent)
            ::_exit(127);
        // The signal mask and the SIGPIPE and SIGCHLD handling survive execve, so they are put
        // back to defaults for the office.
        sigset_t all;
        ::sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGCHLD, SIG_DFL);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        // The build lock, sockets and files of the program stay with it.
        ::close_range(3, ~0U, 0);
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    // Saved at once, since close() may overwrite errno.
    const int forkError = errno;
    ::close(devNull);
    if (pid < 0)
        throw SpreadsheetError(QStringLiteral("%1 cannot be started (%2)")
                                   .arg(program, QString::fromLocal8Bit(std::strerror(forkError))));
    m_pid = pid;
}

void OfficeProcess::poll(bool block)
{
    if (m_pid <= 0 || m_status)
        return;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(pid_t(m_pid), &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    // Zero means a non-blocking wait found the child still running.
    if (r == 0)
        return;
    // A waitpid error becomes -1, a death by signal 128 plus the signal (SIGKILL, 9, gives 137); a
    // stopped child leaves the status unset.
    if (r < 0)
        m_status = -1; // reaped elsewhere
    else if (WIFEXITED(status))
        m_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        m_status = 128 + WTERMSIG(status);
    else
        return;
}

bool OfficeProcess::isRunning()
{
    poll(false);
    return m_pid > 0 && !m_status;
}

std::optional<int> OfficeProcess::exitStatus()
{
    poll(false);
    return m_status;
}

bool OfficeProcess::waitForExit(std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (isRunning()) {
        if (timer.elapsed() >= timeout.count())
            return false;
        QThread::msleep(20);
    }
    return true;
}

void OfficeProcess::kill()
{
    if (!isRunning())
        return;
    ::kill(pid_t(m_pid), SIGKILL);
    // Blocking wait after the signal, so the child is reaped and its status recorded.
    poll(true);
}

} // namespace spreadsheet
