#pragma once

#include "service/TrustedAddress.h"

#include "platform/WindowClass.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <optional>

// The four companion programs of the family, by number (0 to 3).
struct TCompanion {
    quint8 number;
    int tag;           // Tag of its menu entry
    QString caption;   // menu caption; also its folder and executable name
    QString code;      // its key under SOFTWARE\corvith
    QString className; // window class of its main window
};

const std::array<TCompanion, 4>& Companions();

// The companion picked by a menu entry's tag; nothing for other tags.
std::optional<quint8> CompanionForTag(int Tag);

// The companion's window when it runs; it has been sent 0x87DF with wParam 1
// and lParam = Number, which asks it to show itself. Companions 0 to 2 share
// one window class and count as running only when they answer their own
// number; companion 3's answer is not looked at.
std::optional<platform::RemoteWindow> FindRunningCompanion(quint8 Number);

// The companion's "install" record; empty when there is none.
QString GetCompanionInstallPath(quint8 Number);

// The companion's executable: its install record when that names an existing
// file, else <programFolder><Caption>/<Caption> when that exists, else empty.
QString GetCompanionExe(quint8 Number, const QString& programFolder);

enum class CompanionStart {
    AskedToShow,  // it was running and has been asked to show itself
    Started,      // it was installed and has been started
    StartFailed,  // it was installed but could not be started
    NotInstalled, // nothing to start: offer the install
};

// Brings a running companion to the front or starts an installed one.
CompanionStart StartCompanion(quint8 Number, const QString& programFolder);

// Addresses 1 and 2 of the last service configuration read ("" when none).
struct CompanionAddresses {
    QString address1; // "arvourl", companion 0
    QString address2; // "beskurl", companion 1
};
using CompanionAddressSource = std::function<CompanionAddresses()>;

// Where the companion's archive is downloaded from; empty when the address
// is unknown or not one whose program may be started unchecked (see
// IsTrustedDownloadAddress).
QString CompanionDownloadUrl(quint8 Number, const CompanionAddresses& addresses,
                             const QString& downloadBaseUrl);
