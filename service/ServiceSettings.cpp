/*
 * Keeps the two replaceable roots in one function-local static guarded by a mutex, so getters and
 * setters on any thread copy whole strings. The other values come from build settings on each
 * call. The service root starts empty and the download root starts at its build value.
 */
#include "service/ServiceSettings.h"

#include "service/BuildSettings.h"

#include <QMutex>
#include <QMutexLocker>

namespace
{

struct Roots {
    QMutex mutex;
    QString service;
    QString download = QStringLiteral(ZELKA_DOWNLOAD_BASE_URL);
};

Roots& roots()
{
    // Built on the first call to roots(), so the download root's starting value is in place before
    // any getter or setter reads it.
    static Roots r;
    return r;
}

} // namespace

QString ServiceBaseUrl()
{
    QMutexLocker lock(&roots().mutex);
    return roots().service;
}

void SetServiceBaseUrl(const QString& url)
{
    QMutexLocker lock(&roots().mutex);
    roots().service = url;
}

QString ConfiguredServiceBaseUrl()
{
    return QStringLiteral(ZELKA_SERVICE_BASE_URL);
}

QString DownloadBaseUrl()
{
    QMutexLocker lock(&roots().mutex);
    return roots().download;
}

void SetDownloadBaseUrl(const QString& url)
{
    QMutexLocker lock(&roots().mutex);
    roots().download = url;
}

QByteArray ConfigKey()
{
    return QByteArrayLiteral(ZELKA_CONFIG_KEY);
}

QString SupportContact()
{
    return QStringLiteral(ZELKA_SUPPORT_CONTACT);
}
