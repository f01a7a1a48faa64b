#pragma once

#include "lookup/StringHash.h"

#include <QString>

// One number segment of the location database.
struct TAreaInfo {
    QString city;
    QString proi; // province
    QString zone; // the 7-digit segment, also its key in the segment table
    QString card;
};

// The in-memory segment table, keyed by zone. Filled once by the loader and
// read without locks afterwards.
class TSegmentTable : public TStringHash<TAreaInfo>
{
public:
    static constexpr int Buckets = 65536;
    TSegmentTable() : TStringHash<TAreaInfo>(Buckets) {}
};

// The key a number is looked up by: its first seven characters.
inline QStringView SegmentKeyOf(QStringView number) noexcept
{
    return number.left(7);
}
