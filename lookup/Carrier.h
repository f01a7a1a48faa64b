#pragma once

#include <QString>
#include <QStringView>

// The carrier of a mobile number by its first three characters, from a fixed
// table: "移动", "联通", "电信", or "其他" for any other prefix.
QString CarrierOf(QStringView number);
