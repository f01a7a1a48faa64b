#include "app/ProgramEntry.h"

#include "app/Tfmmain.h"
#include "platform/NamedMutex.h"
#include "platform/QtMessageBox.h"
#include "platform/WindowClass.h"
#include "shell/Global.h"

#include <QApplication>

bool NotifyRunningInstance()
{
    const QString ownPath = GetAppPath() + GetExeFileName();
    const auto window = platform::FindWindow(QStringLiteral("Tfmmain"));
    if (!window)
        return false;
    // The first answer tells which program owns the window; only a copy of
    // this very executable is asked to show itself.
    const auto answer = platform::SendMessage(*window, platform::WM_SHOWMAIN, 1, 1);
    return answer && answer->modulePath == ownPath;
}

int ZelkaMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!platform::AcquireNamedMutex(QStringLiteral("zelkaclient"))) {
        NotifyRunningInstance();
        return 0;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    platform::InstallQtMessageBox();
    Tfmmain::StartOptions options;
    options.service = ServiceLink::Options();
    Tfmmain window(std::move(options));
    window.show();
    return QApplication::exec();
}
