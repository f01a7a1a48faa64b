#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace spreadsheet
{

// The office's process. It gets SIGKILL when the thread that started it
// ends, so no office outlives the program, also when the program is killed;
// the object must therefore stay on the thread that created it.
class OfficeProcess
{
public:
    OfficeProcess() = default;
    ~OfficeProcess();
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    // Starts program with arguments, its output discarded, in the current
    // environment with the variables in extraEnvironment ("NAME=value")
    // added. Throws SpreadsheetError.
    void start(const QString& program, const QStringList& arguments, const QStringList& extraEnvironment);
    bool isRunning();
    // Once the process has ended: its exit code, or 128 + the signal that
    // ended it.
    std::optional<int> exitStatus();
    bool waitForExit(std::chrono::milliseconds timeout);
    // Ends the process at once and reaps it.
    void kill();
    long long pid() const { return m_pid; }

private:
    void poll(bool block);

    long long m_pid = 0;
    std::optional<int> m_status;
};

} // namespace spreadsheet
