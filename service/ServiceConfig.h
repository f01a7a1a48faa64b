#pragma once

#include "service/BuildSettings.h"
#include "service/UpDateInfo.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reading the deciphered service configuration.

// The version this program compares with the configuration (a build
// setting, "1.0" unless set otherwise).
inline const QString ProgramVersion = QStringLiteral(ZELKA_PROGRAM_VERSION);

// True when dotted version A is newer than B. Versions with a different
// number of parts are never newer; a part that is not a number counts as 0.
bool IsNewerVersion(const QString& A, const QString& B);

// The plaintext as text: UTF-8 or UTF-16 (either order) by its byte-order
// mark, which is dropped; otherwise the locale's encoding.
QString DecodeConfigText(const QByteArray& plain);

// What one configuration document says.
struct TServiceConfig {
    TUpDateInfo info;
    QString notice; // from the last "wibra" entry
    // Set when a "system" element occurred; a missing child gives "".
    std::optional<QString> companion1;
    std::optional<QString> companion2;
};

// Where the "update" entry looks for the installed updater and what it does
// to an outdated one before it is replaced.
struct TUpdaterPlace {
    QString programFolder; // ends with "/"
    QString programVersion = ProgramVersion;
};

// Parses the text and walks its first complete top-level element. Empty when
// the text holds no complete element. An outdated installed updater is ended
// and deleted on the way, as its entry is read.
std::optional<TServiceConfig> ReadServiceConfig(const QString& text, const TUpdaterPlace& place);
