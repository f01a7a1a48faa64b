/*
 * Worker that only installs the given service root, making no request.
 */
#include "service/CheckHost.h"

#include "service/ServiceSettings.h"

#include <utility>

TCheckHost::TCheckHost(QString baseUrl) : _baseUrl(std::move(baseUrl)) {}

void TCheckHost::Execute()
{
    SetServiceBaseUrl(_baseUrl);
}
