#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Puts an "xdg-open" first on PATH while it lives that records the addresses
// it is asked to open, one a line, instead of opening them.
class FakeBrowser
{
public:
    FakeBrowser();
    ~FakeBrowser();

    bool IsValid() const { return m_valid; }
    QStringList Opened() const;
    // Waits until an address has been opened.
    bool WaitForOpened(int count = 1, int timeoutMs = 10000) const;

private:
    QTemporaryDir m_bin;
    QString m_log;
    QByteArray m_oldPath;
    bool m_valid = false;
};
