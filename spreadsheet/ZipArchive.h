#pragma once

#include <QString>
#include <QtGlobal>

#include "spreadsheet/HugePageAllocator.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace spreadsheet
{

// Bounds on what reading a package may inflate, against zip bombs. A part
// whose inflated size passes ratioFloor must also stay under maxRatio times
// its compressed size; a normal million-row sheet compresses about 6:1.
struct ZipLimits {
    quint64 maxPartSize = quint64(1) << 31;  // 2 GiB
    quint64 maxTotalSize = quint64(1) << 32; // 4 GiB over all parts read
    quint64 ratioFloor = quint64(64) << 20;
    double maxRatio = 200.0;
};

struct ZipEntryInfo {
    std::string name;
    quint64 size = 0;
    quint64 compressedSize = 0;
    quint32 crc = 0;
    quint16 method = 0;
    quint32 dosDateTime = 0;
    bool encrypted = false;
};

// Read access to a zip package through libzip. Errors are SpreadsheetError
// with the package's path in the message. Not shared between threads.
class ZipArchive
{
public:
    explicit ZipArchive(const QString& path, ZipLimits limits = {});
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const QString& path() const { return m_path; }
    int entryCount() const;
    // Part names compare without regard to case, as package part names do.
    std::optional<int> find(std::string_view name) const;
    ZipEntryInfo info(int index) const;

    // The whole inflated entry, checked against the limits and its CRC.
    LargeString read(int index);
    LargeString read(std::string_view name);
    // The stored (compressed) bytes, handed to sink in chunks.
    void readRaw(int index, const std::function<void(const char*, std::size_t)>& sink);

private:
    [[noreturn]] void fail(const QString& what) const;

    QString m_path;
    ZipLimits m_limits;
    quint64 m_inflatedTotal = 0;
    zip* m_zip = nullptr;
};

} // namespace spreadsheet
