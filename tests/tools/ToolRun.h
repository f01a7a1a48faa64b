#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs one of the built programs of the program folder and waits for it.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline QString BinDir()
{
    return QString::fromLocal8Bit(qgetenv("ZELKA_BIN_DIR")) + QLatin1Char('/');
}

inline ToolRun RunTool(const QString& name, const QStringList& args, int timeoutMs = 30000)
{
    QProcess p;
    p.start(BinDir() + name, args);
    ToolRun run;
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}
