/*
 * Carries window messages between processes over local sockets named by window class.
 * WindowClassServer listens on its class's socket and answers each fixed-size request with its
 * target's result and this program's path. FindWindow only checks that something accepts
 * connections there, and SendMessage opens a fresh connection for each message. Both ends write
 * with QDataStream, so field order and types must stay the same on both sides.
 */
#include "platform/WindowClass.h"

#include "platform/NamedMutex.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>

namespace platform
{
namespace
{

// Request: msg (u32), wParam (i64), lParam (i64). Answer: result (i32),
// module path (QString). Both in QDataStream's fixed big-endian form.
constexpr int kRequestSize = 4 + 8 + 8;

QString ownExecutable()
{
    return QCoreApplication::applicationFilePath();
}

} // namespace

QString WindowClassSocketPath(const QString& className)
{
    return RuntimeFolder() + QLatin1Char('/') + className + QStringLiteral(".window");
}

WindowClassServer::WindowClassServer(const QString& className, MessageTarget* target, QObject* parent)
    : QObject(parent), m_className(className), m_target(target), m_server(new QLocalServer(this))
{
    const QString path = WindowClassSocketPath(className);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        // A socket left by a program that died: nobody answers on it any more.
        if (!FindWindow(className)) {
            // The old socket file is removed only when no live server answers on it; if the second
            // listen fails too, IsListening reports false.
            QLocalServer::removeServer(path);
            m_server->listen(path);
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &WindowClassServer::Serve);
}

WindowClassServer::~WindowClassServer()
{
    m_server->close();
}

bool WindowClassServer::IsListening() const
{
    return m_server->isListening();
}

void WindowClassServer::Serve()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            // Waiting for a full 20-byte request keeps the stream from reading half a message;
            // several queued requests are answered one by one in the same call.
            while (socket->bytesAvailable() >= kRequestSize) {
                QDataStream in(socket);
                quint32 msg = 0;
                qint64 wParam = 0, lParam = 0;
                in >> msg >> wParam >> lParam;
                const LRESULT result = m_target->WindowMessage(msg, wParam, lParam);
                QByteArray reply;
                QDataStream out(&reply, QIODevice::WriteOnly);
                // The result is narrowed to 32 bits, the answer's fixed width.
                out << static_cast<qint32>(result) << ownExecutable();
                socket->write(reply);
                socket->flush();
            }
        });
    }
}

std::optional<RemoteWindow> FindWindow(const QString& className)
{
    const QString path = WindowClassSocketPath(className);
    QLocalSocket probe;
    probe.connectToServer(path);
    // A connection within one second is all that counts as a window; the probe disconnects at once
    // without sending anything.
    if (!probe.waitForConnected(1000))
        return std::nullopt;
    probe.disconnectFromServer();
    return RemoteWindow{className, path};
}

std::optional<RemoteAnswer> SendMessage(const RemoteWindow& window, UINT msg, WPARAM wParam, LPARAM lParam,
                                        int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(window.socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return std::nullopt;
    {
        QDataStream out(&socket);
        out << static_cast<quint32>(msg) << static_cast<qint64>(wParam) << static_cast<qint64>(lParam);
    }
    // Each wait, for connecting, for writing and for every read, may take up to timeoutMs, so a
    // slow reply can take longer than timeoutMs in all.
    if (!socket.waitForBytesWritten(timeoutMs))
        return std::nullopt;
    QDataStream in(&socket);
    RemoteAnswer answer;
    qint32 result = 0;
    // Read in a transaction so a reply split over several packets is waited for.
    for (;;) {
        in.startTransaction();
        in >> result >> answer.modulePath;
        if (in.commitTransaction())
            break;
        if (!socket.waitForReadyRead(timeoutMs))
            return std::nullopt;
    }
    answer.result = result;
    return answer;
}

} // namespace platform
