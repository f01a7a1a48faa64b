#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <utility>

namespace platform
{

// The one base of every long operation. A subclass copies its inputs in its
// constructor and does its work in Execute(), on its own thread. It reports
// progress only by posting window messages and never touches a control.
//
// Cancellation is a flag read between rows or chunks (Terminated()), never a
// kill. An exception thrown by Execute() ends the work; it is caught at the
// edge and kept as ErrorText() for the completion handler to look at.
class Worker : public QThread
{
    Q_OBJECT
public:
    ~Worker() override;

    // Asks the work to stop at its next check. Safe from any thread.
    void Terminate() noexcept { m_stop.store(true, std::memory_order_relaxed); }
    bool Terminated() const noexcept { return m_stop.load(std::memory_order_relaxed); }

    // Whether Execute() ended by throwing, and what it said.
    bool Failed() const noexcept { return m_failed; }
    const QString& ErrorText() const noexcept { return m_errorText; }

protected:
    Worker() = default;
    virtual void Execute() = 0;

private:
    void run() final;

    std::atomic_bool m_stop{false};
    bool m_failed = false;
    QString m_errorText;
};

// Owns the workers that are running and gives the program one ordered shutdown:
// StopAndWait() refuses new work, asks every worker to stop and joins them,
// so that the data they work on can then be freed safely.
//
// Start() builds the worker, attaches the completion handler and starts it,
// in that order, so the handler is in place before the work can end. The
// handler runs on the thread of the group (the main thread) after the work
// has ended, also when it threw, and only while `context` is alive; the worker
// is deleted right after it. Workers still running at shutdown are joined and
// deleted without their handler.
class WorkerGroup
{
public:
    WorkerGroup();
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    template <class W, class Handler, class... Args>
    W* Start(QObject* context, Handler&& onDone, Args&&... args)
    {
        if (m_closed)
            return nullptr;
        auto* worker = new W(std::forward<Args>(args)...);
        std::function<void()> done = [worker, onDone = std::forward<Handler>(onDone)]() mutable {
            onDone(*worker);
        };
        Launch(worker, context, std::move(done));
        return worker;
    }

    // Starts a worker whose end nobody waits for.
    template <class W, class... Args> W* StartDetached(Args&&... args)
    {
        if (m_closed)
            return nullptr;
        auto* worker = new W(std::forward<Args>(args)...);
        Launch(worker, nullptr, {});
        return worker;
    }

    void StopAndWait();
    bool IsClosed() const noexcept { return m_closed; }
    int Running() const noexcept { return static_cast<int>(m_workers.size()); }

private:
    void Launch(Worker* worker, QObject* context, std::function<void()> done);
    void Finished(Worker* worker, const QPointer<QObject>& context, const std::function<void()>& done);

    std::unique_ptr<QObject> m_anchor; // receives the queued completions on the group's thread
    std::set<Worker*> m_workers;
    bool m_closed = false;
};

} // namespace platform
