/*
 * Chains at most two downloads through the worker group. Each completion handler clears objdown
 * and either starts the next download or posts the hand-over, message 5, to the main window.
 * StartWork must be called once to begin the chain.
 */
#include "service/autoUpdate.h"

#include "platform/Worker.h"
#include "service/DownIdHttp.h"

#include <utility>

TAutoUpdate::TAutoUpdate(platform::HWND PHandle, std::unique_ptr<TUpDateInfo> upInfo,
                         platform::WorkerGroup& workers, QString programFolder, QObject* parent)
    : QObject(parent), _PHandle(PHandle), _upInfo(std::move(upInfo)), m_workers(workers),
      m_programFolder(std::move(programFolder))
{
}

TAutoUpdate::~TAutoUpdate()
{
    if (objdown)
        objdown->Terminate();
}

void TAutoUpdate::StartWork()
{
    // When no program is offered, nothing starts and nothing is posted.
    if (!_upInfo->isplayer)
        return;
    objdown = m_workers.Start<TDownIdHttp>(
        this, [this](TDownIdHttp& worker) { ProgramDownloaded(worker); }, _PHandle, _upInfo->PlayerUrl,
        m_programFolder + QStringLiteral("update.zip"), platform::WM_UPDATESTEP, _upInfo->Playercrc, qint8(1),
        false, QString());
}

void TAutoUpdate::ProgramDownloaded(TDownIdHttp& worker)
{
    objdown = nullptr;
    // Any status other than 2 ends the run here: no updater download and no hand-over.
    if (worker.iStat != 2)
        return;
    if (_upInfo->isupdate) {
        objdown = m_workers.Start<TDownIdHttp>(
            this, [this](TDownIdHttp& w) { UpdaterDownloaded(w); }, _PHandle, _upInfo->UpdateUrl,
            m_programFolder + QStringLiteral("up.zip"), platform::WM_UPDATESTEP, _upInfo->Updatecrc, qint8(2),
            false, QString());
        return;
    }
    platform::PostMessage(_PHandle, platform::WM_UPDATESTEP, 5, 0);
}

void TAutoUpdate::UpdaterDownloaded(TDownIdHttp&)
{
    objdown = nullptr;
    // The updater download's status is not examined, so the hand-over follows whether it succeeded
    // or not.
    platform::PostMessage(_PHandle, platform::WM_UPDATESTEP, 5, 0);
}
