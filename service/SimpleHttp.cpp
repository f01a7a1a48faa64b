/*
 * Runs one GET on the worker thread and leaves the decoded body in _sRtn, or leaves it empty.
 */
#include "service/SimpleHttp.h"

#include "service/HttpTransfer.h"

#include <QStringDecoder>

#include <utility>

TGetHttp::TGetHttp(QString surl) : _surl(std::move(surl)) {}

void TGetHttp::Execute()
{
    HttpOptions options;
    options.followRedirects = true;
    options.cookies = true;
    // Gives the transfer a way to poll the worker's stop request.
    options.stopRequested = [this] { return Terminated(); };
    const HttpResult answer = HttpGet(_surl, options);
    if (!answer.completed || answer.status >= 400)
        return;
    const QByteArray charset = CharsetOf(answer.contentType);
    QStringDecoder decoder(charset.isEmpty() ? "UTF-8" : charset.constData());
    // A charset name that Qt does not know gives an invalid decoder, which is replaced by UTF-8.
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    _sRtn = decoder.decode(answer.body);
}
