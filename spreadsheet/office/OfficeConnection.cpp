#include "spreadsheet/office/OfficeConnection.h"

#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/office/Uno.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNameReplace.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/util/XChangesBatch.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>

#include <mutex>
#include <optional>

namespace spreadsheet
{

using namespace com::sun::star;
using unoutil::toOUString;

namespace
{

constexpr int kRestartExitCode = 81; // the first start on a new profile ends with it
constexpr int kMaxRestarts = 3;

// One local UNO runtime for the process, shared by every bridge, made on
// first use and kept until the process ends.
uno::Reference<uno::XComponentContext> localContext(const QString& programDir)
{
    static std::once_flag once;
    static uno::Reference<uno::XComponentContext>* context = nullptr;
    static std::optional<SpreadsheetError> failure;
    std::call_once(once, [&] {
        try {
            // Set in the runtime rather than in the environment, which other
            // threads may be reading.
            rtl::Bootstrap::set(rtl::OUString("URE_BOOTSTRAP"),
                                toOUString(QStringLiteral("vnd.sun.star.pathname:") + programDir +
                                           QStringLiteral("/fundamentalrc")));
            context =
                new uno::Reference<uno::XComponentContext>(cppu::defaultBootstrap_InitialComponentContext());
        } catch (const uno::Exception& e) {
            failure.emplace(
                QStringLiteral("the LibreOffice runtime cannot be started (%1)").arg(unoutil::describe(e)));
        }
    });
    if (failure)
        throw *failure;
    return *context;
}

// The office is looked for before anything else, so that a missing one is
// reported as such rather than by whatever fails next.
QString profileRootOfInstalledOffice(const OfficeSettings& settings)
{
    const QString program = settings.programDir + QStringLiteral("/soffice.bin");
    if (!QFileInfo(program).isExecutable())
        throw SpreadsheetError(
            QStringLiteral(
                "LibreOffice Calc is not installed: %1 is missing (Debian package libreoffice-calc-nogui)")
                .arg(program));
    return settings.profileRoot;
}

uno::Reference<uno::XInterface> configurationNode(const uno::Reference<lang::XMultiServiceFactory>& provider,
                                                  const char* service, const char* path)
{
    uno::Sequence<uno::Any> arguments(1);
    arguments.getArray()[0] <<= unoutil::property("nodepath", uno::Any(rtl::OUString::createFromAscii(path)));
    return provider->createInstanceWithArguments(rtl::OUString::createFromAscii(service), arguments);
}

// The profile is ours alone, so settings are made there.
void prepareProfile(const uno::Reference<uno::XComponentContext>& context)
{
    const uno::Reference<lang::XMultiServiceFactory> provider =
        configuration::theDefaultProvider::get(context);
    const char* const update = "com.sun.star.configuration.ConfigurationUpdateAccess";

    // An office editing a workbook otherwise puts a ".~lock.NAME#" file
    // beside it.
    const uno::Reference<container::XNameReplace> misc(
        configurationNode(provider, update, "/org.openoffice.Office.Common/Misc"), uno::UNO_QUERY_THROW);
    misc->replaceByName(rtl::OUString("UseLocking"), uno::Any(false));
    uno::Reference<util::XChangesBatch>(misc, uno::UNO_QUERY_THROW)->commitChanges();

    // A profile that has not recorded the running version as seen makes the
    // office run its drawing self-tests, about four seconds, at every start:
    // only the windowed start records it.
    const uno::Reference<container::XNameReplace> product(
        configurationNode(provider, update, "/org.openoffice.Setup/Product"), uno::UNO_QUERY_THROW);
    const uno::Reference<container::XNameAccess> productRead(product, uno::UNO_QUERY_THROW);
    const uno::Any version = productRead->getByName(rtl::OUString("ooSetupVersion"));
    if (productRead->getByName(rtl::OUString("ooSetupLastVersion")) != version) {
        product->replaceByName(rtl::OUString("ooSetupLastVersion"), version);
        uno::Reference<util::XChangesBatch>(product, uno::UNO_QUERY_THROW)->commitChanges();
    }
}

} // namespace

OfficeConnection::OfficeConnection(const OfficeSettings& settings)
    : m_settings(settings), m_pipeName(QStringLiteral("zelka-office-%1-%2")
                                           .arg(QCoreApplication::applicationPid())
                                           .arg(QRandomGenerator::global()->generate64(), 0, 36)),
      m_profile(profileRootOfInstalledOffice(settings))
{
    localContext(settings.programDir);
    start();
}

OfficeConnection::~OfficeConnection()
{
    shutdown();
}

void OfficeConnection::start()
{
    const QStringList arguments{
        QStringLiteral("--headless"),
        QStringLiteral("--invisible"),
        QStringLiteral("--nologo"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nodefault"),
        QStringLiteral("-env:UserInstallation=") +
            QUrl::fromLocalFile(m_profile.path()).toString(QUrl::FullyEncoded),
        QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(m_pipeName),
    };
    // Under the C locale the office cannot open paths outside ASCII.
    const QStringList environment{QStringLiteral("LC_ALL=C.UTF-8")};
    const QString program = m_settings.programDir + QStringLiteral("/soffice.bin");

    QElapsedTimer timer;
    timer.start();
    int restarts = 0;
    bool profileReset = false;
    m_process.start(program, arguments, environment);
    for (;;) {
        if (tryConnect())
            return;
        if (const auto status = m_process.exitStatus()) {
            if (*status == kRestartExitCode && restarts < kMaxRestarts) {
                ++restarts;
            } else if (!profileReset) {
                // One more try on an emptied profile: a broken one would
                // fail every start.
                m_profile.reset();
                profileReset = true;
            } else {
                throw SpreadsheetError(
                    QStringLiteral("LibreOffice Calc ended while starting (exit status %1)").arg(*status));
            }
            m_process.start(program, arguments, environment);
            continue;
        }
        if (timer.elapsed() > m_settings.startTimeout.count()) {
            m_process.kill();
            QString message = QStringLiteral("LibreOffice Calc did not start within %1 seconds")
                                  .arg(m_settings.startTimeout.count() / 1000);
            if (!m_lastConnectError.isEmpty())
                message += QStringLiteral(" (%1)").arg(m_lastConnectError);
            throw SpreadsheetError(message);
        }
        QThread::msleep(100);
    }
}

bool OfficeConnection::tryConnect()
{
    const uno::Reference<uno::XComponentContext> local = localContext(m_settings.programDir);
    uno::Reference<connection::XConnection> link;
    try {
        link = connection::Connector::create(local)->connect(
            toOUString(QStringLiteral("pipe,name=") + m_pipeName));
    } catch (const connection::NoConnectException&) {
        return false;
    } catch (const uno::Exception& e) {
        m_lastConnectError = unoutil::describe(e);
        return false;
    }
    try {
        const uno::Reference<bridge::XBridge> bridge = bridge::BridgeFactory::create(local)->createBridge(
            rtl::OUString(), rtl::OUString("urp"), link, nullptr);
        m_bridge.set(bridge, uno::UNO_QUERY_THROW);
        const uno::Reference<uno::XComponentContext> remote(
            bridge->getInstance(rtl::OUString("StarOffice.ComponentContext")), uno::UNO_QUERY_THROW);
        m_desktop = frame::Desktop::create(remote);
        prepareProfile(remote);
        return true;
    } catch (const uno::Exception& e) {
        // An office still setting up, or on its way out to be started
        // again; the caller tries again until its time is up.
        m_lastConnectError = unoutil::describe(e);
        m_desktop.clear();
        if (m_bridge.is())
            m_bridge->dispose();
        m_bridge.clear();
        return false;
    }
}

void OfficeConnection::shutdown()
{
    if (m_desktop.is()) {
        try {
            m_desktop->terminate();
        } catch (const uno::Exception&) {
            // The office is gone already, or going.
        }
        m_desktop.clear();
    }
    if (m_bridge.is()) {
        try {
            m_bridge->dispose();
        } catch (const uno::Exception&) {
        }
        m_bridge.clear();
    }
    if (!m_process.waitForExit(std::chrono::seconds(10)))
        m_process.kill();
}

} // namespace spreadsheet
