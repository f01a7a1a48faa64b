// The service link: host step, configuration, updates.
#include "app/Tfmmain.h"

#include "service/frmupwin.h"

#include <QLabel>
#include <QSystemTrayIcon>

void Tfmmain::StartHostCheck()
{
    // With no service options the window runs without a service link. Otherwise a default
    // update-window factory fills the gap when none is given, notices go to the right-hand status
    // panel, and a hand-over hides the tray icon.
    if (!m_startOptions.service)
        return;
    ServiceLink::Options options = *m_startOptions.service;
    if (!options.createUpdateWindow)
        options.createUpdateWindow = []() { return std::make_unique<Tfmupwin>(); };
    m_service = std::make_unique<ServiceLink>(m_workers, Handle(), std::move(options));
    tmrconfig = m_service->tmrconfig();
    connect(m_service.get(), &ServiceLink::NoticeChanged, StatusPanel1, &QLabel::setText);
    connect(m_service.get(), &ServiceLink::HandingOver, this, [this]() { TrayIcon1->hide(); });
    m_service->Start();
}
