// Settings file, desktop launcher, companion programs and the help centre.
#include "app/Tfmmain.h"

#include "desktop/IniFile.h"
#include "shell/Global.h"

#include <QAction>

void Tfmmain::ConnectDesktop()
{
    DesktopActions::Options options;
    options.mainWindow = this;
    // Evaluated on each call, so the menu gets the service's current addresses; a window without a
    // service gets empty ones.
    options.companionAddresses = [this]() {
        return m_service ? CompanionAddresses{m_service->CompanionAddress1(), m_service->CompanionAddress2()}
                         : CompanionAddresses{};
    };
    m_desktop = std::make_unique<DesktopActions>(m_workers, std::move(options));
    m_desktop->BuildCompanionMenu(toolsoft);
    connect(N18, &QAction::triggered, m_desktop.get(), &DesktopActions::N18Click);
    connect(N20, &QAction::triggered, m_desktop.get(), &DesktopActions::N20Click);
}

bool Tfmmain::ReadSettings()
{
    try {
        m_desktop->ReadSettings();
        return true;
    } catch (const EIniFileException& e) {
        ShowMsg(e.Message(), QStringLiteral("提示"), 1);
        return false;
    }
}
