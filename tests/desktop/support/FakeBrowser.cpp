/*
 * Records addresses instead of opening them. The constructor writes a shell script named xdg-open
 * that appends its first argument to a log and puts the script's folder first on PATH; the
 * destructor restores the old PATH, and Opened and WaitForOpened read the log.
 */
#include "FakeBrowser.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

FakeBrowser::FakeBrowser() : m_log(m_bin.filePath(QStringLiteral("opened.txt"))), m_oldPath(qgetenv("PATH"))
{
    QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
    if (!script.open(QIODevice::WriteOnly))
        return;
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(m_log) + "'\n");
    script.close();
    m_valid = script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_oldPath);
}

FakeBrowser::~FakeBrowser()
{
    qputenv("PATH", m_oldPath);
}

QStringList FakeBrowser::Opened() const
{
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool FakeBrowser::WaitForOpened(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // Polls every 20 ms with the event loop turning and counts every line in the log, so count is
    // a total since the fixture began, not a number of new openings.
    while (Opened().size() < count && !deadline.hasExpired())
        QTest::qWait(20);
    return Opened().size() >= count;
}
