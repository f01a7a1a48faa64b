/*
 * Helpers for the office tests: copyTestFile places a writable copy of a test data file, and
 * processGone reads a process's state from /proc.
 */
#include "OfficeTestSupport.h"

#include <QDir>
#include <QFile>

QString copyTestFile(const QString& name, const QString& dir, const QString& as)
{
    const QString target = QDir(dir).filePath(as.isEmpty() ? name : as);
    // QFile::copy does not overwrite, so an old copy is removed first.
    QFile::remove(target);
    QFile::copy(qEnvironmentVariable("ZELKA_TEST_DATA") + QLatin1Char('/') + name, target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

bool processGone(long long pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // "pid (name) state ...": the name may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // The state letter follows ") "; if no ")" is found, the process also counts as gone.
    return close < 0 || line.mid(close + 2, 1) == "Z";
}
