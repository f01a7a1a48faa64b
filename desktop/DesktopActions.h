#pragma once

#include "desktop/Companions.h"
#include "desktop/LocalSettings.h"
#include "desktop/frmExeinfo.h"
#include "desktop/frmabout.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolButton>

class QAction;
class QWidget;
namespace platform
{
class WorkerGroup;
}

// The main window's desktop side: the settings read at start, the companion
// menu with its install dialog, and the help centre with its contact window.
// Owned by the main window; everything runs on the main thread. It keeps the
// one reference to the install dialog and to the contact window, cleared
// when they close.
class DesktopActions : public QObject
{
    Q_OBJECT
public:
    struct Options {
        Options();
        ProgramInfo program;                       // the running program by default
        CompanionAddressSource companionAddresses; // addresses 1 and 2 of the service configuration
        QWidget* mainWindow = nullptr;             // secondary windows are centred over it
    };

    DesktopActions(platform::WorkerGroup& workers, Options options, QObject* parent = nullptr);
    ~DesktopActions() override;

    // Reads the settings file, places the launcher on the first run and
    // writes the install marker; keeps the contact code. Throws
    // EIniFileException ("Unable to write to <file>").
    void ReadSettings();
    const QString& ContactCode() const { return m_contactCode; }

    // Builds the companion menu for the button: it pops up under the button
    // when the mouse enters it, and its entries start their companion.
    QMenu* BuildCompanionMenu(QToolButton* toolsoft);
    QMenu* popsoft() const { return m_popsoft; }
    void toolsoftMouseEnter();
    void N1Click(QAction* Sender);

    void StartCompanion(quint8 Number);
    void ShowCompanionInstall(quint8 Number, const QString& RunPara);

    // Help centre: "联系我们" and "优化建议".
    void N18Click();
    void ShowContact(const QString& Code);
    void N20Click();

    Tfmexeinfo* fmexeinfo() const { return m_fmexeinfo; }
    Tfmabout* fmabout() const { return m_fmabout; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::WorkerGroup& m_workers;
    const Options m_options;
    QString m_contactCode;
    QPointer<QToolButton> m_toolsoft;
    QPointer<QMenu> m_popsoft;
    QPointer<Tfmexeinfo> m_fmexeinfo;
    QPointer<Tfmabout> m_fmabout;
};
