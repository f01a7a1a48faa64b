/*
 * Fetches one address into memory, saves it, checks its CRC, then may unpack it and start a
 * program from it, recording the outcome in iStat. Execute runs these steps in order and checks
 * Terminated() between them; any early return leaves iStat at 0. The transfer's begin and progress
 * callbacks feed HttpWorkBegin and HttpWork, which turn byte counts into posted percentages.
 */
#include "service/DownIdHttp.h"

#include "platform/Processes.h"
#include "service/Crc32.h"
#include "service/HttpTransfer.h"
#include "service/TrustedAddress.h"
#include "service/UnpackArchive.h"
#include "shell/Global.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace
{

bool isFetchable(const QString& url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

TDownIdHttp::TDownIdHttp(platform::HWND msghandle, QString strurl, QString SaveDir, platform::UINT WinMsg,
                         quint32 CrcCode, qint8 bUnZip, bool bExec, QString runpara)
    : _strurl(std::move(strurl)), _SavePath(std::move(SaveDir)), _bUnZip(bUnZip), _bExec(bExec),
      _CrcCode(CrcCode), _WinMsg(WinMsg), _msghandle(msghandle), _runpara(std::move(runpara))
{
}

void TDownIdHttp::HttpWorkBegin(qint64 total)
{
    // A total of 0 or less (none announced) keeps iallsize at 0, so HttpWork posts nothing.
    if (!Terminated())
        iallsize = total;
}

void TDownIdHttp::HttpWork(qint64 position)
{
    if (Terminated() || _msghandle == 0 || iallsize <= 0)
        return;
    // Rounded share of the announced total: 512 of 2048 bytes posts 25.
    const auto percent = static_cast<platform::LPARAM>(
        std::llround(static_cast<double>(position) * 100.0 / static_cast<double>(iallsize)));
    platform::PostMessage(_msghandle, _WinMsg, 2, percent);
}

void TDownIdHttp::Execute()
{
    if (!isFetchable(_strurl))
        return;
    // What is unpacked or started must come over an authenticated channel.
    if ((_bUnZip == 2 || _bExec) && !IsTrustedDownloadAddress(_strurl))
        return;

    HttpOptions options;
    options.followRedirects = true;
    options.stopRequested = [this] { return Terminated(); };
    options.onBegin = [this](qint64 total) { HttpWorkBegin(total); };
    options.onProgress = [this](qint64 position) { HttpWork(position); };
    HttpResult answer = HttpGet(_strurl, options);
    // The Worker base catches these throws and records them as its failure; iStat stays 0.
    if (!answer.completed)
        throw std::runtime_error("download failed: " + answer.error.toStdString());
    if (answer.status >= 400)
        throw std::runtime_error("download refused with status " + std::to_string(answer.status));
    // A stop that arrives after the transfer returns before anything is written.
    if (Terminated())
        return;

    {
        // QSaveFile writes to a temporary file, and only commit() replaces the target, so a failed
        // write leaves no partial file.
        QSaveFile file(_SavePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(answer.body) != answer.body.size() ||
            !file.commit())
            throw std::runtime_error("cannot write " + _SavePath.toStdString());
        // Frees the in-memory copy before the checksum is computed and the archive is unpacked.
        answer.body.clear();
    }

    // A CrcCode of 0 skips the check. A mismatch leaves the saved file in place.
    if (_CrcCode != 0 && FileCrc32(_SavePath) != _CrcCode) {
        iStat = -1;
        return;
    }
    if (Terminated())
        return;

    if (_bUnZip == 2) {
        UnpackArchive(_SavePath, QFileInfo(_SavePath).absolutePath());
        QFile::remove(_SavePath);
    }
    if (Terminated())
        return;

    if (_bExec) {
        // Example: "dir/setup.zip" becomes "dir/setup" plus ExeSuffix, and SavePath() then reports
        // that program path.
        _SavePath = _SavePath.left(_SavePath.size() - 4) + ExeSuffix;
        // Started directly, never through a shell; a failure is not noticed.
        platform::ShellExecute(_SavePath, _runpara);
    }
    // Reached only when no step returned early or threw.
    iStat = 2;
}
