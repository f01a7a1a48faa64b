#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The contact details of the help centre: the request, the reply and the
// messenger chat link.

// Used when the settings file names no contact code.
inline const QString DefaultContactCode = QStringLiteral("tosk");

// serviceBaseUrl + "http.aspx?action=contact&user=" + the code, the code
// percent-encoded as a query value (letters and digits pass unchanged) so
// that it cannot add parameters of its own.
QString ContactRequestUrl(const QString& serviceBaseUrl, const QString& Code);

// serviceBaseUrl + "http.aspx?action=Opinion".
QString OpinionUrl(const QString& serviceBaseUrl);

// Splits the reply into fields at "|" and at characters 1 to 32, a field
// opened by a double quote running to its closing quote ("" inside stands for
// one); a "|" at the very end adds one empty field.
QStringList SplitContactReply(const QString& reply);

// What a usable reply (more than four fields) says.
struct TContactDetails {
    QString telephone; // field 0
    QString messenger; // field 1, may be empty
    QString company;   // field 2, may be empty
    QString person;    // field 3
};
std::optional<TContactDetails> ParseContactReply(const QString& reply);

// The chat link prefix (a build setting) + the number, percent-encoded as a
// query value, + "&site=qq&menu=yes".
QString ChatAddress(const QString& number);
QString ChatLinkPrefix();
