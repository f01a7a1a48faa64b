#pragma once

#include <QString>

// A program downloaded from an address is started without any proof of its
// origin but the channel, so the channel must be authenticated: https
// (certificates checked), or plain http only from this machine's loopback
// address. Everything that the program unpacks or runs comes from such an
// address, and so does the configuration that names those addresses.
bool IsTrustedDownloadAddress(const QString& url);
