#pragma once

#include "desktop/Companions.h"
#include "platform/WindowMessages.h"
#include "service/DownIdHttp.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
namespace platform
{
class WorkerGroup;
}

// The install dialog of a companion program: offers the download, then shows
// its progress and closes when the download has ended. It frees itself when
// closed. Closing it while the download runs leaves the download to finish,
// unpack and start the companion; from then on the dialog receives nothing.
class Tfmexeinfo : public QWidget, public platform::MessageTarget
{
    Q_OBJECT
public:
    struct Options {
        QString programFolder;                     // ends with "/"
        CompanionAddressSource companionAddresses; // addresses 1 and 2, read when a download starts
        QWidget* centreOver = nullptr;             // shown centred over this window when it is visible
    };

    Tfmexeinfo(platform::WorkerGroup& workers, Options options);
    ~Tfmexeinfo() override;

    // The handle the download posts its progress to; 0 once closed.
    platform::HWND Handle() const { return m_registration ? m_registration->Handle() : 0; }
    platform::LRESULT WindowMessage(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam) override;

    void SetSoftType(quint8 itype, const QString& runpara);
    // Shows it without making it modal and brings it to the front.
    void ShowDialog();

    quint8 softtype = 0;
    QString _runpara;
    QPointer<TDownIdHttp> objdown; // the download while it runs

    QLabel* Panel1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QProgressBar* probar = nullptr;

signals:
    // The dialog has closed; it is deleted right after.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Button1Click();
    void Button2Click();
    void StartDownload();
    void DownProgress(platform::WPARAM wParam, platform::LPARAM lParam);
    void DownloadDone();

    platform::WorkerGroup& m_workers;
    const Options m_options;
    bool m_closed = false;
    std::optional<platform::WindowRegistration> m_registration;
};
