/*
 * Checks message delivery between threads through WindowRegistration handles: PostMessage queues a
 * call and returns, SendMessage calls directly on the window's own thread and otherwise waits, and
 * handles of destroyed windows stop working. A Window records every message with the thread it ran
 * on, so each test can check order, arguments and the thread.
 */
#include "platform/WindowMessages.h"

#include <QTest>

#include <atomic>
#include <thread>

namespace
{

class Window : public QObject, public platform::MessageTarget
{
public:
    struct Received {
        platform::UINT msg;
        platform::WPARAM w;
        platform::LPARAM l;
        QThread* thread;
    };
    QList<Received> received;
    platform::LRESULT answer = 7;

    // Returns answer + w, so a send with w = 1 gives 8 and one with w = 5 gives 12.
    platform::LRESULT WindowMessage(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) override
    {
        received.append({msg, w, l, QThread::currentThread()});
        return answer + w;
    }

    // Declared last, so it is constructed after the fields it may reach and destroyed before them;
    // no message can run on a half-destroyed Window.
    platform::WindowRegistration registration{this, this};
};

} // namespace

class TestWindowMessages : public QObject
{
    Q_OBJECT
private slots:
    void postFromWorkerThreadArrivesInOrderOnWindowThread()
    {
        Window window;
        const platform::HWND h = window.registration.Handle();
        std::atomic_bool posted{true};
        std::thread poster([h, &posted]() {
            for (int i = 1; i <= 3; ++i)
                posted = platform::PostMessage(h, platform::WM_PROGRESS, i, i * 100) && posted;
        });
        poster.join();
        QVERIFY(posted);
        // Posts are delivered only when this thread's event loop runs, which QTRY_COMPARE does
        // while it waits.
        QTRY_COMPARE(window.received.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(window.received[i].msg, platform::WM_PROGRESS);
            QCOMPARE(window.received[i].w, i + 1);
            QCOMPARE(window.received[i].l, (i + 1) * 100);
            QCOMPARE(window.received[i].thread, QThread::currentThread());
        }
    }

    void messagesToClosedWindowAreDropped()
    {
        auto* window = new Window;
        const platform::HWND h = window->registration.Handle();
        // Returns true because the message is queued; the delete below happens before any event
        // loop runs.
        QVERIFY(platform::PostMessage(h, platform::WM_PROGRESS, 2, 5)); // queued, never delivered
        delete window;
        QVERIFY(!platform::IsWindow(h));
        QVERIFY(!platform::PostMessage(h, platform::WM_PROGRESS, 2, 5));
        // A send to a dead handle returns 0 and calls nothing.
        QCOMPARE(platform::SendMessage(h, platform::WM_PROGRESS, 2, 5), 0);
        QCoreApplication::processEvents(); // the queued post must not reach freed memory
        // Handles are not reused: a new window never receives an old window's mail.
        Window other;
        QVERIFY(other.registration.Handle() != h);
    }

    void sendAnswersDirectlyOnSameThread()
    {
        Window window;
        // 7 + 1 = 8, and received is already filled with no event loop turn, so the same-thread
        // send ran directly.
        QCOMPARE(platform::SendMessage(window.registration.Handle(), platform::WM_SHOWMAIN, 1, 1), 8);
        QCOMPARE(window.received.size(), 1);
    }

    void sendFromOtherThreadBlocksForAnswer()
    {
        Window window;
        const platform::HWND h = window.registration.Handle();
        std::atomic<platform::LRESULT> answer{-1};
        std::thread sender([&]() { answer = platform::SendMessage(h, platform::WM_UPDATESTEP, 5, 0); });
        // QTRY_COMPARE runs the event loop, which lets the sender's queued call run here; the
        // sender stays blocked until then, and 7 + 5 gives 12.
        QTRY_COMPARE(answer.load(), platform::LRESULT(12));
        sender.join();
        QCOMPARE(window.received.size(), 1);
        QCOMPARE(window.received[0].thread, QThread::currentThread());
    }

    void sendToWindowDestroyedWhileWaitingReturnsZero()
    {
        auto* window = new Window;
        const platform::HWND h = window->registration.Handle();
        std::atomic<platform::LRESULT> answer{-1};
        std::thread sender([&]() { answer = platform::SendMessage(h, platform::WM_UPDATESTEP, 5, 0); });
        // Destroy before the queued call can run: the sender must be released.
        QTest::qSleep(50);
        delete window;
        sender.join();
        // A sender whose window goes away while it waits is released with 0.
        QCOMPARE(answer.load(), platform::LRESULT(0));
    }
};

QTEST_MAIN(TestWindowMessages)
#include "tst_windowmessages.moc"
