#include "platform/WindowMessages.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

#include <memory>
#include <unordered_map>

namespace platform
{
namespace
{

struct Entry {
    QObject* object;
    MessageTarget* target;
};

// Handles are never reused, so a stale handle can never reach a newer window.
struct HandleTable {
    QMutex mutex;
    std::unordered_map<HWND, Entry> entries;
    HWND next = 1;
};

HandleTable& table()
{
    static HandleTable t;
    return t;
}

} // namespace

WindowRegistration::WindowRegistration(QObject* object, MessageTarget* target)
{
    auto& t = table();
    QMutexLocker lock(&t.mutex);
    m_handle = t.next++;
    t.entries.emplace(m_handle, Entry{object, target});
}

WindowRegistration::~WindowRegistration()
{
    auto& t = table();
    QMutexLocker lock(&t.mutex);
    t.entries.erase(m_handle);
}

bool PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto& t = table();
    // Posting under the lock: the window cannot unregister (and then be
    // destroyed) between the look-up and the post. Events still queued when
    // it is destroyed are discarded by Qt.
    QMutexLocker lock(&t.mutex);
    const auto it = t.entries.find(hWnd);
    if (it == t.entries.end())
        return false;
    MessageTarget* target = it->second.target;
    return QMetaObject::invokeMethod(
        it->second.object, [target, msg, wParam, lParam]() { target->WindowMessage(msg, wParam, lParam); },
        Qt::QueuedConnection);
}

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto& t = table();
    struct Reply {
        QSemaphore done;
        LRESULT result = 0;
    };
    auto reply = std::make_shared<Reply>();
    {
        QMutexLocker lock(&t.mutex);
        const auto it = t.entries.find(hWnd);
        if (it == t.entries.end())
            return 0;
        QObject* object = it->second.object;
        MessageTarget* target = it->second.target;
        if (object->thread() == QThread::currentThread()) {
            lock.unlock();
            return target->WindowMessage(msg, wParam, lParam);
        }
        // The call is queued under the lock, like a post; the caller then waits
        // outside it. The guard releases the caller when the queued call has
        // run or was discarded because the window went away first.
        std::shared_ptr<void> guard(nullptr, [reply](void*) { reply->done.release(); });
        QMetaObject::invokeMethod(
            object,
            [guard, reply, target, msg, wParam, lParam]() {
                reply->result = target->WindowMessage(msg, wParam, lParam);
            },
            Qt::QueuedConnection);
    }
    reply->done.acquire();
    return reply->result;
}

bool IsWindow(HWND hWnd)
{
    auto& t = table();
    QMutexLocker lock(&t.mutex);
    return t.entries.count(hWnd) != 0;
}

} // namespace platform
