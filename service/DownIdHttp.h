#pragma once

#include "platform/WindowMessages.h"
#include "platform/Worker.h"

#include <QString>
#include <QtGlobal>

// Downloads one file, checks it, unpacks it and starts a program from it.
//
// The whole answer is received into memory and written in one piece, so a
// broken transfer never leaves a partial file. Redirects are followed.
// Addresses must begin with "http://" or "https://" (certificates checked).
// Progress goes to msghandle as message WinMsg, wParam 2, lParam the
// percentage, posted once per chunk while the total size is known.
//
// iStat after the work: 2 done, -1 the checksum did not match (the file stays
// on disk), 0 anything else (no address, a network or status failure, a
// rejected or damaged archive, a stop request).
class TDownIdHttp : public platform::Worker
{
    Q_OBJECT
public:
    // bUnZip: 1 keep the file, 2 unpack it into its folder and delete it.
    // bExec: afterwards start the file's path with its last four characters
    // (".zip") removed, with runpara as its arguments.
    TDownIdHttp(platform::HWND msghandle, QString strurl, QString SaveDir, platform::UINT WinMsg,
                quint32 CrcCode, qint8 bUnZip, bool bExec, QString runpara);

    qint8 iStat = 0;

    // Progress handlers of the transfer.
    void HttpWorkBegin(qint64 total);
    void HttpWork(qint64 position);

    const QString& SavePath() const { return _SavePath; }

protected:
    void Execute() override;

private:
    const QString _strurl;
    QString _SavePath;
    const qint8 _bUnZip;
    const bool _bExec;
    const quint32 _CrcCode;
    const platform::UINT _WinMsg;
    qint64 iallsize = 0;
    const platform::HWND _msghandle;
    const QString _runpara;
};
