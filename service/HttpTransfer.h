#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// One HTTP GET through libcurl, for the request workers. Only http:// and
// https:// are spoken, also after a redirect; https certificates are always
// checked against the system's trust store (or the file named by the
// CURL_CA_BUNDLE environment variable, as the curl tool does).
struct HttpOptions {
    // HTTP/1.0 asking for keep-alive, as the configuration fetch does.
    bool http10KeepAlive = false;
    bool followRedirects = false;
    bool cookies = false;
    // The transfer fails when no byte of the answer arrives for this long
    // once connected; the connection attempt itself is left to the system.
    int stallSeconds = 90;
    // Read between chunks; true aborts the transfer.
    std::function<bool()> stopRequested;
    // Called once before the first body bytes, with the announced total
    // (0 or less when none was announced).
    std::function<void(qint64 total)> onBegin;
    // Called with the bytes received so far: 0 at the start, then once per chunk.
    std::function<void(qint64 position)> onProgress;
};

struct HttpResult {
    bool completed = false; // an answer arrived in full (any status)
    long status = 0;
    QByteArray body;
    QByteArray contentType;
    QString error;
};

HttpResult HttpGet(const QString& url, const HttpOptions& options);

// The charset parameter of a Content-Type value, lowercase; empty when none.
QByteArray CharsetOf(const QByteArray& contentType);
