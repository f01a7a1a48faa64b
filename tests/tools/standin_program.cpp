// Stands in for the program on the whole update path, headless: it wires the
// service link the way the main window does, with the real update window and
// the real process ends. Beside it, "standin.ini" names the service root and
// the version it claims; it records its starts, the update progress and the
// notice in text files of its folder, and ends once the notice is shown.
#include "platform/MessageBox.h"
#include "platform/Worker.h"
#include "service/ServiceLink.h"
#include "service/frmupwin.h"
#include "shell/Global.h"

#include "TestWindow.h"

#include <QApplication>
#include <QFile>
#include <QSettings>

namespace
{

void append(const QString& path, const QString& line)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = GetAppPath();
    const QSettings ini(folder + QStringLiteral("standin.ini"), QSettings::IniFormat);
    const QString version = ini.value(QStringLiteral("version")).toString();
    append(folder + QStringLiteral("started.txt"), version);
    platform::SetMessageBoxHandler([folder](const QString& text, const QString&, platform::MessageKind) {
        append(folder + QStringLiteral("messages.txt"), text);
        return platform::IDOK;
    });

    platform::WorkerGroup workers;
    TestWindow window;
    ServiceLink::Options options;
    options.serviceBaseUrl = ini.value(QStringLiteral("base")).toString();
    options.programVersion = version;
    options.createUpdateWindow = [] { return std::make_unique<Tfmupwin>(); };
    ServiceLink link(workers, window.Handle(), options);
    window.onMessage = [&](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
        if (msg != platform::WM_UPDATESTEP)
            return 0;
        append(folder + QStringLiteral("steps.txt"), QStringLiteral("%1 %2").arg(w).arg(l));
        return link.UpdateStep(w, l);
    };
    QObject::connect(&link, &ServiceLink::NoticeChanged, &app, [&](const QString& notice) {
        append(folder + QStringLiteral("notice.txt"), notice);
        app.quit();
    });
    link.Start();
    return app.exec();
}
