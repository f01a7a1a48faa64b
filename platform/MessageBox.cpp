/*
 * Keeps one process-wide message box handler behind a mutex and routes MessageBox calls to it, or
 * to a stderr fallback when none is set.
 */
#include "platform/MessageBox.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <utility>

namespace platform
{
namespace
{

QMutex& handlerMutex()
{
    static QMutex m;
    return m;
}

MessageBoxHandler& currentHandler()
{
    static MessageBoxHandler h;
    return h;
}

} // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    QMutexLocker lock(&handlerMutex());
    return std::exchange(currentHandler(), std::move(handler));
}

int MessageBox(const QString& text, const QString& caption, MessageKind kind)
{
    MessageBoxHandler handler;
    {
        QMutexLocker lock(&handlerMutex());
        // The handler is copied under the lock and called outside it, so a handler may itself call
        // MessageBox or SetMessageBoxHandler without blocking on the mutex.
        handler = currentHandler();
    }
    if (handler)
        return handler(text, caption, kind);
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    return kind == MessageKind::Question ? IDCANCEL : IDOK;
}

} // namespace platform
