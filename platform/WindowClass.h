#pragma once

#include "platform/WindowMessages.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QLocalServer;

// Programs find each other's windows by class name. A window of class C
// listens on a local socket named after C in the user's runtime folder;
// FindWindow(C) connects to it and SendMessage sends the three numbers and
// waits for the 32-bit answer. Every answer also carries the executable path
// of the answering program, which stands for the window's module file name.
namespace platform
{

// Makes a window reachable by its class name from other processes while this
// object lives. Messages are handled on the thread that created it.
class WindowClassServer : public QObject
{
    Q_OBJECT
public:
    WindowClassServer(const QString& className, MessageTarget* target, QObject* parent = nullptr);
    ~WindowClassServer() override;

    bool IsListening() const;
    QString ClassName() const { return m_className; }

private:
    void Serve();

    QString m_className;
    MessageTarget* m_target;
    QLocalServer* m_server;
};

struct RemoteWindow {
    QString className;
    QString socketPath;
};

struct RemoteAnswer {
    LRESULT result = 0;
    QString modulePath; // executable of the answering program
};

// The socket path that a window of this class listens on.
QString WindowClassSocketPath(const QString& className);

// A window of that class that accepts connections, or nothing.
std::optional<RemoteWindow> FindWindow(const QString& className);

// Sends the message and waits for the answer (at most timeoutMs). Nothing when
// the window did not answer.
std::optional<RemoteAnswer> SendMessage(const RemoteWindow& window, UINT msg, WPARAM wParam, LPARAM lParam,
                                        int timeoutMs = 5000);

} // namespace platform
