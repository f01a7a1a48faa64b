/*
 * Runs the tool named by ZELKA_SERVICE_TOOL with port 0 and learns its base address from the
 * "listening on" line it prints. Requests returns the output lines that come later. The destructor
 * asks the process to end and kills it if it has not finished within five seconds.
 */
#include "ReferenceService.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

ReferenceService::ReferenceService() = default;

ReferenceService::~ReferenceService()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ReferenceService::Start()
{
    m_process.start(QStringLiteral(ZELKA_SERVICE_TOOL),
                    {QStringLiteral("--root"), Root(), QStringLiteral("--port"), QStringLiteral("0")});
    if (!m_process.waitForStarted(5000))
        return false;
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+/)"));
    QDeadlineTimer deadline(10000);
    QString output;
    // Output is gathered across reads so that a line split between two reads still matches, and
    // each wait is limited to the time left.
    while (!deadline.hasExpired() && m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        output += QString::fromUtf8(m_process.readAllStandardOutput());
        const auto match = listening.match(output);
        if (match.hasMatch()) {
            m_base = match.captured(1);
            return true;
        }
    }
    return false;
}

QStringList ReferenceService::Requests()
{
    // Output already read inside Start is not included; each call adds the new lines and returns
    // every line collected so far.
    const QString text = QString::fromUtf8(m_process.readAllStandardOutput());
    m_log += text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return m_log;
}
