/*
 * Checks cross-thread window-class lookup: a WindowClassServer registered under a class name is
 * found with FindWindow and answers SendMessage through its MessageTarget, returning the result
 * and the module path of the answering program.
 */
#include "platform/WindowClass.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>

namespace
{

class Target : public platform::MessageTarget
{
public:
    std::atomic<int> calls{0};
    // Encodes all three inputs in the answer, e.g. msg + 1*10 + 3, so the caller can check that
    // each argument arrived.
    platform::LRESULT WindowMessage(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) override
    {
        ++calls;
        return static_cast<platform::LRESULT>(msg) + w * 10 + l;
    }
};

// The server answers on a thread with its own event loop, as another
// program's window would, while this thread makes blocking calls.
class ServerThread : public QThread
{
public:
    ServerThread(QString className, Target* target) : m_className(std::move(className)), m_target(target) {}
    // Atomic because run sets it on the server thread while the test thread polls it.
    std::atomic_bool listening{false};

protected:
    void run() override
    {
        // Created inside run so the server belongs to this thread; it is destroyed once exec
        // returns after quit.
        platform::WindowClassServer server(m_className, m_target);
        listening = server.IsListening();
        exec();
    }

private:
    QString m_className;
    Target* m_target;
};

} // namespace

class TestWindowClass : public QObject
{
    Q_OBJECT
private slots:
    void findAndSendAcrossAConnection()
    {
        Target target;
        ServerThread server(QStringLiteral("Tfmtestwin"), &target);
        server.start();
        QTRY_VERIFY(server.listening);

        const auto window = platform::FindWindow(QStringLiteral("Tfmtestwin"));
        QVERIFY(window.has_value());
        const auto answer = platform::SendMessage(*window, platform::WM_SHOWMAIN, 1, 3);
        QVERIFY(answer.has_value());
        // 1*10 + 3 gives WM_SHOWMAIN + 13 from Target's formula.
        QCOMPARE(answer->result, platform::LRESULT(platform::WM_SHOWMAIN + 13));
        // Server and caller are the same program, so the module path reported is this test's own
        // binary.
        QCOMPARE(answer->modulePath, QCoreApplication::applicationFilePath());
        QCOMPARE(target.calls.load(), 1);

        server.quit();
        server.wait();
        // Gone with its window.
        QVERIFY(!platform::FindWindow(QStringLiteral("Tfmtestwin")).has_value());
    }

    void unknownClassIsNotFound() { QVERIFY(!platform::FindWindow(QStringLiteral("Tfmnobody")).has_value()); }

    void staleSocketIsReplaced()
    {
        // A socket file left by a program that died must not block a new window.
        const QString path = platform::WindowClassSocketPath(QStringLiteral("Tfmstale"));
        // An empty file at the socket path stands where a dead program's socket would be.
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        Target target;
        ServerThread server(QStringLiteral("Tfmstale"), &target);
        server.start();
        QTRY_VERIFY(server.listening);
        const auto window = platform::FindWindow(QStringLiteral("Tfmstale"));
        QVERIFY(window.has_value());
        QVERIFY(platform::SendMessage(*window, 1, 0, 0).has_value());
        server.quit();
        server.wait();
    }
};

QTEST_MAIN(TestWindowClass)
#include "tst_windowclass.moc"
