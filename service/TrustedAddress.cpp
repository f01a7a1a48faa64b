/*
 * Parses strictly and accepts any https address by its scheme alone; plain http passes only for a
 * literal loopback address.
 */
#include "service/TrustedAddress.h"

#include <QHostAddress>
#include <QUrl>

bool IsTrustedDownloadAddress(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // A host name such as localhost gives a null address and is refused.
    const QHostAddress host(parsed.host());
    return scheme == QLatin1String("http") && !host.isNull() && host.isLoopback();
}
