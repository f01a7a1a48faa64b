/*
 * Checks platform::WorkerGroup: Start runs a worker's Execute on another thread, then calls a
 * handler on the thread of the given context object, and destroys the worker after that. Trace
 * records from the worker thread what happened, so the main thread can check order and outcome.
 * Later tests cover a context deleted before the handler runs, StopAndWait, which sets the stop
 * flag, joins and frees the workers, and destruction of the group itself.
 */
#include "platform/Worker.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <stdexcept>

namespace
{

// Atomic because the worker thread writes these flags while the main thread reads them.
struct Trace {
    std::atomic_bool workEnded{false};
    std::atomic_bool destroyed{false};
    std::atomic_bool sawStop{false};
};

class ProbeWorker : public platform::Worker
{
public:
    enum Mode { Finish, Throw, SpinUntilStopped };
    ProbeWorker(Trace* trace, Mode mode) : m_trace(trace), m_mode(mode) {}
    ~ProbeWorker() override { m_trace->destroyed = true; }

    QThread* workThread = nullptr;
    int result = 0;

protected:
    void Execute() override
    {
        workThread = QThread::currentThread();
        if (m_mode == Throw) {
            m_trace->workEnded = true;
            // workEnded is set before the throw, so the handler can check it even for failing
            // work; result stays 0.
            throw std::runtime_error("row 7 could not be read");
        }
        if (m_mode == SpinUntilStopped) {
            // Polls every 5 ms; this loop ends only once the group asks the worker to stop.
            while (!Terminated())
                QThread::msleep(5);
            m_trace->sawStop = true;
        }
        result = 42;
        m_trace->workEnded = true;
    }

private:
    Trace* m_trace;
    Mode m_mode;
};

} // namespace

class TestWorker : public QObject
{
    Q_OBJECT
private slots:
    void handlerRunsOnMainThreadAfterWork_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("result");
        QTest::newRow("work finishes") << int(ProbeWorker::Finish) << false << QString() << 42;
        QTest::newRow("work throws") << int(ProbeWorker::Throw) << true
                                     << QStringLiteral("row 7 could not be read") << 0;
    }

    void handlerRunsOnMainThreadAfterWork()
    {
        QFETCH(int, mode);
        QFETCH(bool, failed);
        QFETCH(QString, error);
        QFETCH(int, result);
        Trace trace;
        platform::WorkerGroup group;
        QObject context;
        bool handled = false;
        QThread* handlerThread = nullptr;
        bool workEndedBeforeHandler = false;
        QThread* workThread = nullptr;
        // The arguments after the handler are passed on to ProbeWorker's constructor.
        group.Start<ProbeWorker>(
            &context,
            [&](ProbeWorker& w) {
                handled = true;
                handlerThread = QThread::currentThread();
                // Read inside the handler to show that Execute had already ended when it was
                // called.
                workEndedBeforeHandler = trace.workEnded;
                workThread = w.workThread;
                QCOMPARE(w.Failed(), failed);
                QCOMPARE(w.ErrorText(), error);
                QCOMPARE(w.result, result);
            },
            &trace, ProbeWorker::Mode(mode));
        // Waits for destruction, which comes after the handler, so every value the handler
        // captured is final here.
        QTRY_VERIFY(trace.destroyed);
        QVERIFY(handled);
        QCOMPARE(handlerThread, QThread::currentThread());
        QVERIFY(workThread != nullptr);
        QVERIFY(workThread != QThread::currentThread());
        QVERIFY(workEndedBeforeHandler);
        QCOMPARE(group.Running(), 0);
    }

    void closedContextSkipsHandlerButFreesWorker()
    {
        Trace trace;
        platform::WorkerGroup group;
        auto* context = new QObject;
        bool handled = false;
        group.Start<ProbeWorker>(
            context, [&](ProbeWorker&) { handled = true; }, &trace, ProbeWorker::Finish);
        delete context;
        // The worker is freed even though its handler was skipped.
        QTRY_VERIFY(trace.destroyed);
        QVERIFY(!handled);
    }

    void stopAndWaitJoinsRunningWorkers()
    {
        Trace trace;
        bool handled = false;
        {
            platform::WorkerGroup group;
            QObject context;
            auto* w = group.Start<ProbeWorker>(
                &context, [&](ProbeWorker&) { handled = true; }, &trace, ProbeWorker::SpinUntilStopped);
            QVERIFY(w != nullptr);
            QTest::qWait(30);
            // The worker is still spinning after 30 ms, so StopAndWait meets running work.
            QVERIFY(!trace.workEnded);
            group.StopAndWait();
            // Joined and freed before StopAndWait returns: what the worker used
            // may be freed right after.
            QVERIFY(trace.sawStop);
            QVERIFY(trace.destroyed);
            QCOMPARE(group.Running(), 0);
            // A closed group takes no new work.
            Trace late;
            QVERIFY(group.Start<ProbeWorker>(
                        &context, [](ProbeWorker&) {}, &late, ProbeWorker::Finish) == nullptr);
        }
        QCoreApplication::processEvents();
        // Stopped work never reaches its handler, even after queued events are processed.
        QVERIFY(!handled);
    }

    void groupDestructionStopsWorkers()
    {
        Trace trace;
        {
            platform::WorkerGroup group;
            // No context or handler is given; only the group's destructor ends this worker.
            group.StartDetached<ProbeWorker>(&trace, ProbeWorker::SpinUntilStopped);
            QTest::qWait(20);
        }
        QVERIFY(trace.sawStop);
        QVERIFY(trace.destroyed);
    }
};

QTEST_MAIN(TestWorker)
#include "tst_worker.moc"
