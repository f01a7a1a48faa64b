#include "service/ServiceLink.h"

#include "platform/Processes.h"
#include "platform/Worker.h"
#include "service/CheckHost.h"
#include "service/HttpCreate.h"
#include "service/ServiceSettings.h"
#include "service/autoUpdate.h"
#include "service/newdes.h"
#include "shell/Global.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <utility>

namespace
{

const QString kCaption = QStringLiteral("提示");
const QString kForceText =
    QStringLiteral("您的客户端版本太低，服务端已不支持，需升级到最新版本才能正常使用！");
const QString kFatalText = QStringLiteral("获取服务配置信息发生了错误,请联系管理员QQ:");

// Ends the other running copies of the program file; the caller ends itself
// last, so no copy is spared by being later in the process list.
void endOtherInstances(const QString& programPath)
{
    const auto self = static_cast<pid_t>(QCoreApplication::applicationPid());
    for (const platform::ProcessEntry& entry : platform::ProcessSnapshot()) {
        if (entry.pid != self && entry.exePath == programPath)
            platform::TerminateProcess(entry.pid);
    }
}

} // namespace

// The fetch worker hands the body to the main thread through this and waits;
// the link clears it when it goes, so a late answer finds nobody.
struct ConfigBridge {
    QMutex mutex;
    ServiceLink* link = nullptr;
};

ServiceLink::Options::Options()
    : programFolder(GetAppPath()), exeFileName(GetExeFileName()), serviceBaseUrl(ConfiguredServiceBaseUrl()),
      configKey(ConfigKey()), supportContact(SupportContact()), programVersion(ProgramVersion),
      endProcess([] { KillProcessById(static_cast<quint32>(QCoreApplication::applicationPid())); })
{
}

ServiceLink::ServiceLink(platform::WorkerGroup& workers, platform::HWND mainWindow, Options options,
                         QObject* parent)
    : QObject(parent), m_workers(workers), m_mainWindow(mainWindow), m_options(std::move(options)),
      m_tmrconfig(new QTimer(this)), m_bridge(std::make_shared<ConfigBridge>())
{
    m_bridge->link = this;
    m_tmrconfig->setSingleShot(true);
    m_tmrconfig->setInterval(2000);
    connect(m_tmrconfig, &QTimer::timeout, this, &ServiceLink::tmrconfigTimer);
}

ServiceLink::~ServiceLink()
{
    QMutexLocker lock(&m_bridge->mutex);
    m_bridge->link = nullptr;
}

void ServiceLink::Start()
{
    m_workers.Start<TCheckHost>(
        this, [this](TCheckHost&) { HostChecked(); }, m_options.serviceBaseUrl);
}

void ServiceLink::HostChecked()
{
    FetchConfig();
}

void ServiceLink::FetchConfig()
{
    TOnGeted handler = [bridge = m_bridge](QByteArray& SLRtn) {
        auto done = std::make_shared<QSemaphore>();
        {
            QMutexLocker lock(&bridge->mutex);
            ServiceLink* link = bridge->link;
            if (!link)
                return;
            // Released when the queued call has run, or when it is dropped
            // because the link went away first.
            std::shared_ptr<void> guard(nullptr, [done](void*) { done->release(); });
            QMetaObject::invokeMethod(
                link, [guard, link, body = SLRtn]() { link->ConfigLoaded(body); }, Qt::QueuedConnection);
        }
        // Waiting, but never past a stop request: the program's end joins
        // this worker while the main thread no longer runs queued calls.
        const auto* worker = qobject_cast<platform::Worker*>(QThread::currentThread());
        while (!done->tryAcquire(1, 50)) {
            if (worker && worker->Terminated())
                return;
        }
    };
    m_workers.StartDetached<THttpCreate>(ServiceBaseUrl() + ConfigPath, std::move(handler));
}

void ServiceLink::ConfigLoaded(const QByteArray& Body)
{
    ++m_configTag;
    if (Body.isEmpty()) {
        ConfigFailed();
        return;
    }
    QByteArray source = Body;
    QByteArray plain;
    DesDecryptStream(source, plain, m_options.configKey);
    std::optional<TServiceConfig> config =
        ReadServiceConfig(DecodeConfigText(plain), {m_options.programFolder, m_options.programVersion});
    if (!config) {
        ConfigFailed();
        return;
    }
    Decide(std::move(*config));
}

void ServiceLink::Decide(TServiceConfig config)
{
    if (config.companion1)
        m_companion1 = *config.companion1;
    if (config.companion2)
        m_companion2 = *config.companion2;

    if (!config.info.isplayer) {
        // An updater alone is never fetched: it follows with a program update.
        emit NoticeChanged(config.notice + QStringLiteral("    "));
        return;
    }
    if (config.info.isforce)
        ShowMsg(kForceText, kCaption, 1);
    // Sent, not posted: the update window exists before the download that
    // reports to it starts.
    platform::SendMessage(m_mainWindow, platform::WM_UPDATESTEP, 1, 0);
    m_objupdate = std::make_unique<TAutoUpdate>(m_mainWindow, std::make_unique<TUpDateInfo>(config.info),
                                                m_workers, m_options.programFolder);
    m_objupdate->StartWork();
}

void ServiceLink::ConfigFailed()
{
    if (m_configTag <= 2) {
        m_tmrconfig->start();
        return;
    }
    ShowMsg(kFatalText + m_options.supportContact, kCaption, 1);
    m_options.endProcess();
}

void ServiceLink::tmrconfigTimer()
{
    m_tmrconfig->stop();
    FetchConfig();
}

platform::LRESULT ServiceLink::UpdateStep(platform::WPARAM wParam, platform::LPARAM lParam)
{
    switch (wParam) {
    case 1:
        if (!m_upwin && m_options.createUpdateWindow)
            m_upwin = m_options.createUpdateWindow();
        if (m_upwin)
            m_upwin->ShowUpdateWindow();
        break;
    case 2:
        if (m_upwin)
            m_upwin->SetUpdateProgress(static_cast<int>(lParam));
        break;
    case 5:
        HandOver();
        break;
    default:
        break;
    }
    return 0;
}

void ServiceLink::WriteUpdateLog() const
{
    QFile log(m_options.programFolder + QStringLiteral("uplog.txt"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        log.write((m_options.exeFileName + QStringLiteral("\r\n")).toLocal8Bit());
}

void ServiceLink::HandOver()
{
    WriteUpdateLog();
    KillProcessByName(QStringLiteral("subpro") + ExeSuffix);
    // Started directly, without a shell; a missing updater is not noticed.
    platform::ShellExecute(m_options.programFolder + QStringLiteral("update") + ExeSuffix);
    emit HandingOver();
    QCoreApplication::processEvents();
    endOtherInstances(m_options.programFolder + m_options.exeFileName);
    m_options.endProcess();
    QCoreApplication::quit();
}
