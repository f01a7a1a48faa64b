#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Stand-in companion programs for tests: copies of a small program that
// registers a companion's window class, answers 0x87DF with its number and
// logs what happens (see standin/StandinCompanion.cpp). The log is shared by
// every stand-in this process starts, directly or through the code under test.
class CompanionFixture
{
public:
    CompanionFixture();
    ~CompanionFixture();

    bool IsValid() const { return m_dir.isValid(); }
    // A scratch folder that lives as long as the fixture, ending with "/".
    QString Folder() const { return m_dir.path() + QLatin1Char('/'); }

    // Copies the stand-in to exePath (whose file name must be a companion's
    // caption), creating its folder and marking it executable.
    static bool Install(const QString& exePath);

    // Starts the stand-in at exePath and waits until its window answers.
    bool StartRunning(const QString& exePath);

    QStringList LogLines() const;
    // Lines that start with the prefix.
    QStringList Lines(const QString& prefix) const;
    // Waits until a line starting with the prefix has been logged.
    bool WaitForLine(const QString& prefix, int timeoutMs = 15000) const;
    // Ends the stand-ins and starts a new log.
    void ClearLog();

    // Ends every stand-in window of the family and waits until they are gone,
    // then every stand-in this log knows that still runs.
    void StopAll();
    static void StopWindows();

private:
    QTemporaryDir m_dir;
    QString m_log;
};
