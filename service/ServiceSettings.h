#pragma once

#include <QByteArray>
#include <QString>

// The roots of the maker's web service and download host, the configuration
// key and the support contact. All are build settings (BuildSettings.h); the
// two roots can be replaced at run time, the service root by the host step.
// Every service address is a root followed directly by a relative path, so a
// root always ends with "/".

// Current root of the web service; empty until the host step has set it.
QString ServiceBaseUrl();
void SetServiceBaseUrl(const QString& url);
// The value the host step installs.
QString ConfiguredServiceBaseUrl();

// Root of the download host (companion archives).
QString DownloadBaseUrl();
void SetDownloadBaseUrl(const QString& url);

// Key text of the configuration cipher, as bytes.
QByteArray ConfigKey();
// The administrator's messenger number named when the configuration cannot be had.
QString SupportContact();

// Paths below the roots.
inline const QString ConfigPath = QStringLiteral("soft/tolv/config.txt");
inline const QString ContactPath = QStringLiteral("http.aspx?action=contact&user=");
inline const QString OpinionPath = QStringLiteral("http.aspx?action=Opinion");
