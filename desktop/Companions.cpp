/*
 * Describes four companion programs in a fixed table and how each is reached: a menu tag picks its
 * number, a running copy is found by window class and asked by message to show itself, and
 * otherwise its executable is looked up from a registry record or a folder beside the program and
 * started. Every lookup by number indexes the table, so each entry's number must equal its
 * position, as it does for 0 to 3.
 */
#include "desktop/Companions.h"

#include "platform/Processes.h"
#include "platform/Registry.h"
#include "shell/Global.h"

#include <QFileInfo>
#include <QUrl>

const std::array<TCompanion, 4>& Companions()
{
    // Built once, on the first call. Tags are not in number order: tag 2 picks companion 0 and tag
    // 1 picks companion 1.
    static const std::array<TCompanion, 4> table{{
        {0, 2, QStringLiteral("Arvoka"), QStringLiteral("arvo"), QStringLiteral("Tfmhoxmain")},
        {1, 1, QStringLiteral("Beskal"), QStringLiteral("besk"), QStringLiteral("Tfmhoxmain")},
        {2, 3, QStringLiteral("Cimuno"), QStringLiteral("cimu"), QStringLiteral("Tfmhoxmain")},
        {3, 4, QStringLiteral("Druxel"), QStringLiteral("drux"), QStringLiteral("Tfmcvdrux")},
    }};
    return table;
}

std::optional<quint8> CompanionForTag(int Tag)
{
    for (const TCompanion& companion : Companions()) {
        if (companion.tag == Tag)
            return companion.number;
    }
    return std::nullopt;
}

std::optional<platform::RemoteWindow> FindRunningCompanion(quint8 Number)
{
    if (Number >= Companions().size())
        return std::nullopt;
    const TCompanion& companion = Companions()[Number];
    const auto window = platform::FindWindow(companion.className);
    if (!window)
        return std::nullopt;
    // The message goes out before the answer is checked, so the window found is asked to show
    // itself even when it then does not count as running.
    const auto answer = platform::SendMessage(*window, platform::WM_SHOWMAIN, 1, Number);
    if (Number == 3)
        return window;
    if (!answer || answer->result != Number)
        return std::nullopt;
    return window;
}

QString GetCompanionInstallPath(quint8 Number)
{
    if (Number >= Companions().size())
        return {};
    const QString key = QStringLiteral("SOFTWARE\\corvith\\") + Companions()[Number].code;
    if (!platform::RegKeyExists(key))
        return {};
    return platform::RegReadString(key, QStringLiteral("install"));
}

QString GetCompanionExe(quint8 Number, const QString& programFolder)
{
    if (Number >= Companions().size())
        return {};
    QString path = GetCompanionInstallPath(Number);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        const QString& name = Companions()[Number].caption;
        // programFolder is joined without a separator, so it must end with one; for companion 2
        // and "/opt/app/" this gives "/opt/app/Cimuno/Cimuno" plus ExeSuffix.
        path = programFolder + name + QLatin1Char('/') + name + ExeSuffix;
    }
    return QFileInfo(path).isFile() ? path : QString();
}

CompanionStart StartCompanion(quint8 Number, const QString& programFolder)
{
    // Checking for a running copy first keeps a second copy from being started.
    if (FindRunningCompanion(Number))
        return CompanionStart::AskedToShow;
    const QString exe = GetCompanionExe(Number, programFolder);
    if (exe.isEmpty())
        return CompanionStart::NotInstalled;
    return platform::ShellExecute(exe) ? CompanionStart::Started : CompanionStart::StartFailed;
}

QString CompanionDownloadUrl(quint8 Number, const CompanionAddresses& addresses,
                             const QString& downloadBaseUrl)
{
    QString url;
    switch (Number) {
    case 0:
        url = addresses.address1;
        break;
    case 1:
        url = addresses.address2;
        break;
    case 2:
        url = downloadBaseUrl + QStringLiteral("soft/cimu.zip");
        break;
    case 3:
        url = downloadBaseUrl + QStringLiteral("soft/drux.zip");
        break;
    default:
        return {};
    }
    // Addresses from the configuration and from the download base alike pass this check, and any
    // that fail give an empty result.
    return IsTrustedDownloadAddress(url) ? url : QString();
}
