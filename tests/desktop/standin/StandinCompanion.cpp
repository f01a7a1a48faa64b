// A stand-in for a companion program of the family, for tests. Its number
// comes from its executable's name (Arvoka 0, Beskal 1, Cimuno 2, Druxel 3);
// it registers the companion's window class, answers 0x87DF with its number
// and appends what happens to the file named by ZELKA_COMPANION_LOG:
//   pid <process id>
//   start <number> <listening 0|1> <executable> [arguments...]
//   show <wParam> <lParam>
// Message 0x0010 ends it; so does half a minute without one.
#include "platform/WindowClass.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>

namespace
{

void log(const QString& line)
{
    const QString path = qEnvironmentVariable("ZELKA_COMPANION_LOG");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

class Companion : public platform::MessageTarget
{
public:
    explicit Companion(int number) : m_number(number) {}

    platform::LRESULT WindowMessage(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam) override
    {
        if (msg == platform::WM_SHOWMAIN) {
            log(QStringLiteral("show %1 %2").arg(wParam).arg(lParam));
            return m_number;
        }
        if (msg == 0x0010)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return 0;
    }

private:
    int m_number;
};

} // namespace

int main(int argc, char** argv)
{
    // Started detached by the code under test, it must not hold the test
    // runner's output open.
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    QCoreApplication app(argc, argv);
    static const std::array<QString, 4> names{QStringLiteral("Arvoka"), QStringLiteral("Beskal"),
                                              QStringLiteral("Cimuno"), QStringLiteral("Druxel")};
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end())
        return 2;
    const int number = static_cast<int>(it - names.begin());

    log(QStringLiteral("pid %1").arg(QCoreApplication::applicationPid()));
    Companion companion(number);
    platform::WindowClassServer server(
        number == 3 ? QStringLiteral("Tfmcvdrux") : QStringLiteral("Tfmhoxmain"), &companion);
    QStringList line{QStringLiteral("start"), QString::number(number),
                     QString::number(server.IsListening() ? 1 : 0), QCoreApplication::applicationFilePath()};
    line += QCoreApplication::arguments().mid(1);
    log(line.join(QLatin1Char(' ')));
    if (!server.IsListening())
        return 1; // another companion of the family holds the class
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    return app.exec();
}
