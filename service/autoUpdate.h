#pragma once

#include "platform/WindowMessages.h"
#include "service/DownIdHttp.h"
#include "service/UpDateInfo.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace platform
{
class WorkerGroup;
}

// The update run: downloads the program package as "update.zip", then, when
// the configuration asks for it, the updater package "up.zip" (unpacked into
// the program folder), and posts the hand-over (0x0BE3, wParam 5) to the
// main window. A failed program download stalls the run for good; a failed
// updater download does not stop the hand-over.
class TAutoUpdate : public QObject
{
    Q_OBJECT
public:
    TAutoUpdate(platform::HWND PHandle, std::unique_ptr<TUpDateInfo> upInfo, platform::WorkerGroup& workers,
                QString programFolder, QObject* parent = nullptr);
    // Asks a running download to stop; does not wait for it.
    ~TAutoUpdate() override;

    void StartWork();

    const TUpDateInfo& UpInfo() const { return *_upInfo; }
    // The download now running, or none. Guarded: a worker that the program's
    // end joins and deletes without its completion handler clears it too.
    QPointer<TDownIdHttp> objdown;

private:
    void ProgramDownloaded(TDownIdHttp& worker);
    void UpdaterDownloaded(TDownIdHttp& worker);

    const platform::HWND _PHandle;
    const std::unique_ptr<TUpDateInfo> _upInfo;
    platform::WorkerGroup& m_workers;
    const QString m_programFolder;
};
