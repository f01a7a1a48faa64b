// Times the main job end to end: zelka-cli lookup --dedupe on a generated
// workbook, LibreOffice's text export of the same workbook, and, when its
// modules are installed, a Python pipeline doing the same job.
//
//   bench_job [dir] [rows] [runs]    defaults: /tmp/zelka-job-bench 1000000 3
//
// ZELKA_BENCH_CLI names another zelka-cli to time (a build with other
// changes); the one of this build is the default.
//
// Every measurement is a child process of its own; its peak memory is the
// child's maximum resident set as wait4() reports it.

#include "InputGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp so that each child inherits this process's environment.
extern char** environ;

namespace
{

// One child's result: ran stays false when it could not be spawned or waited for, and status is -1
// unless the child exited normally.
struct Measured {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
    bool ran = false;
};

// Runs the program with its output sent to log, and measures it.
Measured Measure(const QStringList& command, const QString& log)
{
    // The std::string copies must outlive the spawn, because argv holds pointers into them and
    // args is not changed afterwards.
    std::vector<std::string> args;
    for (const QString& a : command)
        args.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string logPath = log.toStdString();
    // The log is opened as the child's stdout, truncating any earlier content.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // stderr is duplicated from the already redirected stdout, so both streams land in the log;
    // the open must come before this dup.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    Measured m;
    QElapsedTimer timer;
    // The timer starts before the spawn, so process start-up is part of the measured time.
    timer.start();
    pid_t pid = 0;
    // posix_spawnp searches PATH when argv[0] has no slash, which the bare "python3" fallback
    // relies on.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return m;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0)
        return m;
    m.seconds = double(timer.nsecsElapsed()) / 1e9;
    // On Linux ru_maxrss is in kilobytes, which is why Report divides by 1024 to get MiB.
    m.peakKiB = usage.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.ran = true;
    return m;
}

void Report(const char* what, const Measured& m)
{
    if (!m.ran) {
        std::printf("%-44s could not be started\n", what);
    } else {
        std::printf("%-44s %8.2f s  peak %7.1f MiB  exit %d\n", what, m.seconds, double(m.peakKiB) / 1024.0,
                    m.status);
    }
    std::fflush(stdout);
}

// Returns the last count non-empty lines. With 3 lines and count 10, the start index is max(0, -7)
// = 0, so all 3 are returned; an unreadable file gives an empty string.
QString LastLines(const QString& path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(QLatin1Char('\n'));
}

// Debian's interpreter, which the Debian packages of the modules are for.
QString Python()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

bool PythonModulesInstalled()
{
    // Exits 0 only if all three modules import; output is discarded.
    const Measured m =
        Measure({Python(), QStringLiteral("-c"), QStringLiteral("import pandas, openpyxl, phonenumbers")},
                QStringLiteral("/dev/null"));
    return m.ran && m.status == 0;
}

void Verdict(const char* what, bool met)
{
    std::printf("  %-60s %s\n", what, met ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    const QString dir = args.value(0, QStringLiteral("/tmp/zelka-job-bench"));
    // Non-numeric text gives 0 rows, and runs is raised to at least 1, so "0" becomes 1.
    const int rows = args.value(1, QStringLiteral("1000000")).toInt();
    const int runs = std::max(1, args.value(2, QStringLiteral("3")).toInt());
    QDir().mkpath(dir);

    const QString book = dir + QStringLiteral("/big.xlsx");
    QElapsedTimer timer;
    timer.start();
    generateWorkbook(book, rows);
    std::printf("generated %s: %d rows, %lld bytes, in %.1f s\n", qPrintable(book), rows,
                QFileInfo(book).size(), double(timer.elapsed()) / 1000);

    // zelka-cli: the best of several runs, each reported.
    const QString cli = qEnvironmentVariable("ZELKA_BENCH_CLI", QStringLiteral(ZELKA_CLI));
    std::printf("zelka-cli: %s\n", qPrintable(cli));
    const QString out = dir + QStringLiteral("/out.xlsx");
    const QString cliLog = dir + QStringLiteral("/zelka-cli.log");
    Measured best;
    for (int run = 1; run <= runs; ++run) {
        // Each run starts with no output file left over from the previous one.
        QFile::remove(out);
        const Measured m = Measure(
            {cli, QStringLiteral("lookup"), QStringLiteral("--dedupe"), QStringLiteral("-o"), out, book},
            cliLog);
        Report(qPrintable(QStringLiteral("zelka-cli lookup --dedupe, run %1").arg(run)), m);
        std::printf("    %s\n", qPrintable(LastLines(cliLog, 1)));
        // A child that could not be started has status -1, so it also ends the benchmark here.
        if (m.status != 0) {
            std::printf("zelka-cli failed:\n%s\n", qPrintable(LastLines(cliLog, 10)));
            return 1;
        }
        // The fastest run is kept as the one the verdicts judge.
        if (!best.ran || m.seconds < best.seconds)
            best = m;
        best.peakKiB = std::max(best.peakKiB, m.peakKiB);
    }
    std::printf("%s\n", qPrintable(LastLines(cliLog, 6)));

    // LibreOffice's text export alone, after a warm-up that makes its profile.
    Measured office;
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        std::printf("soffice is not installed: no LibreOffice figure\n");
    } else {
        const QString profile =
            QStringLiteral("-env:UserInstallation=file://") + dir + QStringLiteral("/lo-profile");
        const QString filter =
            QStringLiteral("txt:Text - txt - csv (StarCalc):9,34,65535,1,,0,false,true,false,false,false,1");
        // The warm-up converts a 10-row workbook with the same profile directory, so the timed
        // export below does not pay for the first start.
        const QString small = dir + QStringLiteral("/warmup.xlsx");
        generateWorkbook(small, 10);
        Report("LibreOffice warm-up (10 rows)",
               Measure({soffice, profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                        filter, QStringLiteral("--outdir"), dir + QStringLiteral("/lo"), small},
                       dir + QStringLiteral("/lo-warmup.log")));
        office = Measure({soffice, profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                          filter, QStringLiteral("--outdir"), dir + QStringLiteral("/lo"), book},
                         dir + QStringLiteral("/lo.log"));
        Report("LibreOffice text export", office);
    }

    // The Python pipeline.
    Measured python;
    if (!PythonModulesInstalled()) {
        std::printf("python3 with pandas, openpyxl and phonenumbers is not installed: no Python figure\n");
    } else {
        python = Measure(
            {Python(), QStringLiteral(ZELKA_PIPELINE_PY), book, dir + QStringLiteral("/python-out.xlsx")},
            dir + QStringLiteral("/python.log"));
        Report("Python pipeline (pandas, openpyxl, phonenumbers)", python);
        if (python.status != 0)
            std::printf("%s\n", qPrintable(LastLines(dir + QStringLiteral("/python.log"), 10)));
    }

    std::printf("\nzelka-cli lookup --dedupe, best of %d: %.2f s, peak %.1f MiB\n", runs, best.seconds,
                double(best.peakKiB) / 1024.0);
    Verdict("at most 4 s end to end", best.seconds <= 4.0);
    // The limit in KiB: 1536 × 1024 KiB = 1.5 GiB.
    Verdict("peak memory at most 1.5 GiB", best.peakKiB <= 1536L * 1024);
    if (office.ran && office.status == 0) {
        std::printf("  LibreOffice text export / zelka-cli: %.1fx\n", office.seconds / best.seconds);
        // For example, a 2 s best run needs at least 10 s from LibreOffice to pass.
        Verdict("at least 5x faster than LibreOffice's text export", office.seconds >= 5 * best.seconds);
    }
    if (python.ran && python.status == 0) {
        std::printf("  Python pipeline / zelka-cli: %.1fx\n", python.seconds / best.seconds);
        // For example, a 2 s best run needs the Python pipeline to take at least 80 s.
        Verdict("at least 40x faster than the Python pipeline", python.seconds >= 40 * best.seconds);
    }
    return 0;
}
