#pragma once

#include "platform/Worker.h"

#include <QString>

// The host step at start: installs the service root. It makes no request;
// its completion handler starts the configuration fetch.
class TCheckHost : public platform::Worker
{
    Q_OBJECT
public:
    explicit TCheckHost(QString baseUrl);

protected:
    void Execute() override;

private:
    const QString _baseUrl;
};
