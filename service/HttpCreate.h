#pragma once

#include "platform/Worker.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Receives an answer body. It runs on the fetching worker's thread, and the
// buffer is freed when it returns: a handler that needs the body later copies it.
using TOnGeted = std::function<void(QByteArray& SLRtn)>;

// Fetches one address into memory and hands the body to a handler: an
// HTTP/1.0 GET asking for keep-alive, no redirect followed, no cookies, at most
// 90 seconds for each piece of the answer. The body is delivered whatever the
// status (an error page or a redirect answer too); every failure of the
// exchange delivers an empty buffer.
class THttpCreate : public platform::Worker
{
    Q_OBJECT
public:
    THttpCreate(QString Url, TOnGeted Prc);

protected:
    void Execute() override;

private:
    const QString _Url;
    const TOnGeted _Prc;
};
