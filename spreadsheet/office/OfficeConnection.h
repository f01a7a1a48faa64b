#pragma once

#include "spreadsheet/office/OfficeProcess.h"
#include "spreadsheet/office/OfficeProfile.h"
#include "spreadsheet/office/OfficeSettings.h"

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace spreadsheet
{

// A headless office of our own, on a private profile, and the bridge to it.
class OfficeConnection
{
public:
    // Starts the office and connects. Throws SpreadsheetError, naming what
    // is missing when the office is not installed.
    explicit OfficeConnection(const OfficeSettings& settings);
    ~OfficeConnection();
    OfficeConnection(const OfficeConnection&) = delete;
    OfficeConnection& operator=(const OfficeConnection&) = delete;

    const com::sun::star::uno::Reference<com::sun::star::frame::XDesktop2>& desktop() const
    {
        return m_desktop;
    }
    long long processId() const { return m_process.pid(); }
    // Asks the office to end, then ends it; the bridge is gone afterwards.
    void shutdown();

private:
    void start();
    bool tryConnect();

    OfficeSettings m_settings;
    QString m_pipeName;
    QString m_lastConnectError;
    OfficeProfile m_profile;
    OfficeProcess m_process;
    com::sun::star::uno::Reference<com::sun::star::lang::XComponent> m_bridge;
    com::sun::star::uno::Reference<com::sun::star::frame::XDesktop2> m_desktop;
};

} // namespace spreadsheet
