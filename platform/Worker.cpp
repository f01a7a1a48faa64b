#include "platform/Worker.h"

#include <exception>

namespace platform
{

Worker::~Worker()
{
    // Only reached once the thread has ended: the group deletes a worker
    // after finished(), or after joining it at shutdown.
    wait();
}

void Worker::run()
{
    try {
        Execute();
    } catch (const std::exception& e) {
        m_failed = true;
        m_errorText = QString::fromUtf8(e.what());
    } catch (...) {
        m_failed = true;
        m_errorText = QStringLiteral("unknown error");
    }
}

WorkerGroup::WorkerGroup() : m_anchor(std::make_unique<QObject>()) {}

WorkerGroup::~WorkerGroup()
{
    StopAndWait();
}

void WorkerGroup::Launch(Worker* worker, QObject* context, std::function<void()> done)
{
    m_workers.insert(worker);
    QPointer<QObject> ctx(context);
    const bool hasContext = context != nullptr;
    // finished() is emitted on the worker's thread; the queued connection to
    // the anchor brings the completion to the group's thread after run() ended.
    QObject::connect(
        worker, &QThread::finished, m_anchor.get(),
        [this, worker, ctx, hasContext, done = std::move(done)]() {
            if (hasContext && ctx.isNull())
                Finished(worker, ctx, {});
            else
                Finished(worker, ctx, done);
        },
        Qt::QueuedConnection);
    worker->start();
}

void WorkerGroup::Finished(Worker* worker, const QPointer<QObject>&, const std::function<void()>& done)
{
    if (m_workers.erase(worker) == 0)
        return;
    if (done) {
        try {
            done();
        } catch (...) {
            // A failing handler must not leak the worker or take the loop down.
        }
    }
    delete worker;
}

void WorkerGroup::StopAndWait()
{
    m_closed = true;
    for (Worker* w : m_workers)
        w->Terminate();
    for (Worker* w : m_workers)
        w->wait();
    // Their queued completions die with the anchor's pending events when the
    // workers are deleted here.
    auto workers = std::move(m_workers);
    m_workers.clear();
    for (Worker* w : workers)
        delete w;
}

} // namespace platform
