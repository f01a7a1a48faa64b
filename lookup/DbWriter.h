#pragma once

#include <QString>

#include <optional>
#include <vector>

// Writes a location database file, for the build step and for tests; the
// program itself never writes one.
struct SegmentRow {
    std::optional<QString> province;
    std::optional<QString> city;
    std::optional<QString> number;
    std::optional<QString> card; // nullopt is stored as NULL
};

// Creates path anew with table tbl_mob holding the rows, enciphered with key
// (not enciphered when key is empty). Returns an empty text on success, else
// what failed.
QString WriteSegmentDb(const QString& path, const QByteArray& key, const std::vector<SegmentRow>& rows);
