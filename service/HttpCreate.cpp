/*
 * Worker that fetches one address with HttpGet and passes the body, or an empty buffer on failure,
 * to its handler.
 */
#include "service/HttpCreate.h"

#include "service/HttpTransfer.h"

#include <utility>

THttpCreate::THttpCreate(QString Url, TOnGeted Prc) : _Url(std::move(Url)), _Prc(std::move(Prc)) {}

void THttpCreate::Execute()
{
    QByteArray SLRtn;
    HttpOptions options;
    options.http10KeepAlive = true;
    options.stallSeconds = 90;
    options.stopRequested = [this] { return Terminated(); };
    HttpResult answer = HttpGet(_Url, options);
    if (answer.completed)
        SLRtn = std::move(answer.body);
    // Also reached after a stop request, with an empty buffer.
    if (_Prc)
        _Prc(SLRtn);
    SLRtn.clear();
}
