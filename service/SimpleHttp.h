#pragma once

#include "platform/Worker.h"

#include <QString>

// Fetches one address as text: redirects followed, cookies kept for the
// exchange, an error status (400 and above) a failure. The body is decoded by
// the charset the answer declares (UTF-8 when it declares none or one that is
// unknown here). DataString stays empty on any failure.
class TGetHttp : public platform::Worker
{
    Q_OBJECT
public:
    explicit TGetHttp(QString surl);

    const QString& DataString() const { return _sRtn; }

protected:
    void Execute() override;

private:
    const QString _surl;
    QString _sRtn;
};
