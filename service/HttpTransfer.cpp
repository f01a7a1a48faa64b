/*
 * Runs one blocking libcurl GET per call and gathers the answer into an HttpResult. HttpGet checks
 * the address, configures a handle, and passes one Transfer record to three callbacks. onHeader
 * and onBody refresh the record's activity time, and onBody also accumulates the body and reports
 * progress. onTick is called periodically by curl and aborts the transfer on a stop request or a
 * stall. CharsetOf is a separate helper that extracts the charset from a Content-Type value.
 */
#include "service/HttpTransfer.h"

#include <QUrl>

#include <chrono>
#include <curl/curl.h>
#include <mutex>

namespace
{

using Clock = std::chrono::steady_clock;

// State for one transfer, reached by every callback through curl's user pointer. It lives on
// HttpGet's stack for the whole perform call.
struct Transfer {
    CURL* curl = nullptr;
    const HttpOptions* options = nullptr;
    HttpResult* result = nullptr;
    bool begun = false;
    bool stopped = false;
    Clock::time_point lastActivity = Clock::now();
};

// Any header line counts as activity for the stall clock. Returning the full size lets curl
// continue.
size_t onHeader(char*, size_t size, size_t count, void* user)
{
    static_cast<Transfer*>(user)->lastActivity = Clock::now();
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    // The first body chunk triggers onBegin with the announced length, which stays -1 when curl
    // knows none, followed by a progress report of 0.
    if (!t->begun) {
        t->begun = true;
        curl_off_t total = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        if (t->options->onBegin)
            t->options->onBegin(total);
        if (t->options->onProgress)
            t->options->onProgress(0);
    }
    t->result->body.append(data, static_cast<qsizetype>(n));
    // Progress is the running body size, not the chunk size. Returning n tells curl the whole
    // chunk was taken.
    if (t->options->onProgress)
        t->options->onProgress(t->result->body.size());
    return n;
}

int onTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    // A nonzero return aborts curl_easy_perform. The stopped flag lets HttpGet report "stopped"
    // instead of curl's own message.
    if (t->options->stopRequested && t->options->stopRequested()) {
        t->stopped = true;
        return 1;
    }
    curl_off_t connected = 0;
    curl_easy_getinfo(t->curl, CURLINFO_CONNECT_TIME_T, &connected);
    const Clock::time_point at = Clock::now();
    if (connected == 0)
        t->lastActivity = at; // the stall clock runs from the connection on
    // Example: with stallSeconds 90, a last byte at 10 s and this tick at 101 s, 91 s exceeds 90
    // and the transfer is aborted. The resulting error carries curl's text, not "stopped".
    if (at - t->lastActivity > std::chrono::seconds(t->options->stallSeconds))
        return 1;
    return 0;
}

void globalInit()
{
    static std::once_flag once;
    // call_once runs the global setup exactly once, even when several workers start transfers at
    // the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

HttpResult HttpGet(const QString& url, const HttpOptions& options)
{
    HttpResult result;
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    // Checked before curl sees the address, so other schemes fail with "unsupported address" and
    // completed stays false.
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        result.error = QStringLiteral("unsupported address");
        return result;
    }

    globalInit();
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = QStringLiteral("no HTTP client");
        return result;
    }
    Transfer t;
    t.curl = curl;
    t.options = &options;
    t.result = &result;

    const QByteArray encoded = parsed.toEncoded();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, encoded.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps curl from using signals, which matters when transfers run on worker threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never leaves https for plain http.
    curl_easy_setopt(
        curl, CURLOPT_REDIR_PROTOCOLS_STR,
        parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "zelka");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The handle keeps using this value during the transfer. It is a local of this function, so it
    // outlives curl_easy_perform.
    const QByteArray caBundle = qgetenv("CURL_CA_BUNDLE");
    if (!caBundle.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.constData());
    if (options.http10KeepAlive) {
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        headers = curl_slist_append(headers, "Connection: keep-alive");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    if (options.followRedirects) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    }
    if (options.cookies)
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // in-memory cookie engine
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTick);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Without this setting curl never calls onTick, and neither the stop request nor the stall
    // limit would be checked.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    // Read even after a failure, so a broken exchange can still report the server's status. It is
    // 0 when no answer came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    if (code == CURLE_OK) {
        result.completed = true;
        const char* type = nullptr;
        // The string belongs to the handle and is released by the cleanup below, hence the copy.
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            result.contentType = QByteArray(type);
    } else {
        // errorBuffer stays empty when curl wrote no detail; the generic text for the code is used
        // then.
        result.error = t.stopped ? QStringLiteral("stopped")
                                 : QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
    }
    // curl_slist_free_all also accepts the null list left when keep-alive was not requested.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

QByteArray CharsetOf(const QByteArray& contentType)
{
    // Part 0 is the media type and is skipped. Example: text/xml; Charset="UTF-8" yields utf-8
    // after the name match, the quote stripping and the lowering.
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.toLower();
    }
    return {};
}
