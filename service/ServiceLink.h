#pragma once

#include "platform/WindowMessages.h"
#include "service/ServiceConfig.h"
#include "service/UpdateWindow.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class TAutoUpdate;
struct ConfigBridge;
namespace platform
{
class WorkerGroup;
}

// The main window's side of the service link: the host step, the
// configuration fetch with its retries, the update decision and the update
// steps that arrive as message 0x0BE3. Owned by the main window; every
// method runs on the main thread.
//
// The window calls Start() once during its creation, forwards 0x0BE3 to
// UpdateStep(), shows NoticeChanged() in the second panel of its status bar
// and hides its tray icon on HandingOver().
class ServiceLink : public QObject
{
    Q_OBJECT
public:
    struct Options {
        Options();
        QString programFolder;  // ends with "/"; the running program's folder by default
        QString exeFileName;    // the program's executable file name
        QString serviceBaseUrl; // what the host step installs
        QByteArray configKey;
        QString supportContact;
        QString programVersion;
        // Ends this process at once, without cleanup: after the fatal
        // configuration message and in the hand-over. Tests replace it.
        std::function<void()> endProcess;
        // Makes the update window on wParam 1; none means no window.
        std::function<std::unique_ptr<UpdateWindow>()> createUpdateWindow;
    };

    ServiceLink(platform::WorkerGroup& workers, platform::HWND mainWindow, Options options,
                QObject* parent = nullptr);
    ~ServiceLink() override;

    // Starts the host step; its end starts the configuration fetch.
    void Start();

    // Message 0x0BE3: 1 opens the update window, 2 sets its progress to
    // lParam, 5 hands over to the updater and ends the program.
    platform::LRESULT UpdateStep(platform::WPARAM wParam, platform::LPARAM lParam);

    // "uplog.txt" in the program folder: the executable's file name and CR LF.
    void WriteUpdateLog() const;

    // Companion addresses 1 and 2, set by the configuration ("" until then).
    const QString& CompanionAddress1() const { return m_companion1; }
    const QString& CompanionAddress2() const { return m_companion2; }

    // The update run, once the configuration offered an update.
    TAutoUpdate* objupdate() const { return m_objupdate.get(); }
    // Configuration answers handled so far (the retry timer's tag).
    int ConfigAttempts() const { return m_configTag; }
    QTimer* tmrconfig() const { return m_tmrconfig; }
    bool HasUpdateWindow() const { return m_upwin != nullptr; }

signals:
    // The text for the status bar's second panel: the service notice and four spaces.
    void NoticeChanged(const QString& text);
    // The hand-over is about to end the program: hide the tray icon now.
    void HandingOver();

private:
    void HostChecked();
    void FetchConfig();
    void ConfigLoaded(const QByteArray& Body);
    void ConfigFailed();
    void tmrconfigTimer();
    void Decide(TServiceConfig config);
    void HandOver();

    platform::WorkerGroup& m_workers;
    const platform::HWND m_mainWindow;
    const Options m_options;
    QTimer* m_tmrconfig;
    int m_configTag = 0;
    QString m_companion1;
    QString m_companion2;
    std::unique_ptr<TAutoUpdate> m_objupdate;
    std::unique_ptr<UpdateWindow> m_upwin;
    std::shared_ptr<ConfigBridge> m_bridge;
};
