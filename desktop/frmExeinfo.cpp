/*
 * A dialog offering to install a companion program. Button1 disables both buttons and starts a
 * TDownIdHttp download in the worker group, which posts WM_DOWNLOADPROGRESS messages to the
 * dialog's registered handle. WindowMessage passes them to DownProgress while the dialog is open,
 * and DownloadDone closes the dialog when the download ends. closeEvent sets m_closed and drops
 * the registration; WA_DeleteOnClose then deletes the widget. softtype, set by SetSoftType, picks
 * the Companions() entry, and an index past the list only closes the dialog.
 */
#include "desktop/frmExeinfo.h"

#include "platform/Worker.h"
#include "service/DownIdHttp.h"
#include "service/ServiceSettings.h"
#include "shell/Global.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace
{

// Keeps a top-level window centred over another one, or over the screen.
void centreWindow(QWidget* window, const QWidget* over)
{
    QRect area;
    if (over && over->isVisible())
        area = over->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        window->move(area.center() - window->rect().center());
}

} // namespace

Tfmexeinfo::Tfmexeinfo(platform::WorkerGroup& workers, Options options)
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_workers(workers),
      m_options(std::move(options))
{
    // The registration gives the dialog the handle that StartDownload passes to the download;
    // closeEvent resets it, and Handle then gives 0.
    m_registration.emplace(this, this);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("fmexeinfo"));
    setWindowTitle(QStringLiteral("提示"));
    setFixedSize(376, 118);

    Panel1 = new QLabel(QStringLiteral("还没有安装服务，是否立即安装？"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setGeometry(0, 0, 376, 60);

    probar = new QProgressBar(this);
    probar->setObjectName(QStringLiteral("probar"));
    probar->setRange(0, 100);
    probar->setValue(0);
    probar->setGeometry(16, 56, 344, 14);
    probar->setVisible(false);

    Button1 = new QPushButton(QStringLiteral("安装服务"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(96, 80, 75, 25);
    Button2 = new QPushButton(QStringLiteral("下次安装"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(204, 80, 75, 25);

    connect(Button1, &QPushButton::clicked, this, &Tfmexeinfo::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfmexeinfo::Button2Click);
}

Tfmexeinfo::~Tfmexeinfo() = default;

platform::LRESULT Tfmexeinfo::WindowMessage(platform::UINT msg, platform::WPARAM wParam,
                                            platform::LPARAM lParam)
{
    // Once closed, progress no longer touches the labels of a widget that is about to be deleted.
    if (msg == platform::WM_DOWNLOADPROGRESS && !m_closed)
        DownProgress(wParam, lParam);
    return 0;
}

void Tfmexeinfo::SetSoftType(quint8 itype, const QString& runpara)
{
    softtype = itype;
    _runpara = runpara;
    // An itype outside Companions() keeps the general text, and StartDownload then just closes the
    // dialog.
    if (itype < Companions().size())
        Panel1->setText(
            QStringLiteral("还没有安装服务[%1]，是否立即安装？").arg(Companions()[itype].caption));
}

void Tfmexeinfo::ShowDialog()
{
    // Centred only while hidden, so calling it again does not move a dialog the user has moved.
    if (!isVisible())
        centreWindow(this, m_options.centreOver);
    show();
    raise();
    activateWindow();
}

void Tfmexeinfo::Button1Click()
{
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    StartDownload();
}

void Tfmexeinfo::Button2Click()
{
    close();
}

void Tfmexeinfo::StartDownload()
{
    if (softtype >= Companions().size()) {
        close();
        return;
    }
    const QString name = Companions()[softtype].caption;
    // Without an address source, the download URL is built from default addresses.
    const CompanionAddresses addresses =
        m_options.companionAddresses ? m_options.companionAddresses() : CompanionAddresses{};
    const QString url = CompanionDownloadUrl(softtype, addresses, DownloadBaseUrl());
    const QString folder = m_options.programFolder + name;
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    // Example: programFolder "/opt/app/" and caption "Tool" give "/opt/app/Tool/Tool.zip".
    const QString zipPath = AddBackslash(folder) + name + QStringLiteral(".zip");

    // The dialog is the context: once it is gone the end of the download
    // reaches nobody, while the download itself goes on in the group.
    objdown = m_workers.Start<TDownIdHttp>(
        this, [this](TDownIdHttp&) { DownloadDone(); }, Handle(), url, zipPath, platform::WM_DOWNLOADPROGRESS,
        quint32(0), qint8(2), true, _runpara);
    if (!objdown)
        close(); // the program is shutting down
}

void Tfmexeinfo::DownloadDone()
{
    // Cleared first, so objdown never points at a download that has ended.
    objdown = nullptr;
    // The dialog may already be closed by the user while the download went on, so it is not closed
    // twice.
    if (!m_closed)
        close();
}

void Tfmexeinfo::DownProgress(platform::WPARAM wParam, platform::LPARAM lParam)
{
    // wParam picks the step: 1 shows the bar, 2 reports lParam percent, 3 hides the bar. Example:
    // lParam 105 shows "105%" in the label but sets the bar to 100.
    switch (wParam) {
    case 1:
        probar->setVisible(true);
        break;
    case 2:
        if (probar->isHidden())
            probar->setVisible(true);
        Panel1->setText(QStringLiteral("正在下载服务程序，已下载 ") + QString::number(lParam) +
                        QStringLiteral("%"));
        probar->setValue(static_cast<int>(std::clamp<platform::LPARAM>(lParam, 0, 100)));
        break;
    case 3:
        probar->setVisible(false);
        break;
    default:
        break;
    }
}

void Tfmexeinfo::closeEvent(QCloseEvent* event)
{
    // FormClose: from here on no progress message reaches the dialog.
    event->accept();
    // close can come from Button2, from DownloadDone or from the window frame, so the closing
    // steps run only once.
    if (m_closed)
        return;
    m_closed = true;
    m_registration.reset();
    emit closed();
}
