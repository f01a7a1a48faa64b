#pragma once

#include <QString>
#include <QtGlobal>

#include "spreadsheet/HugePageAllocator.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct zip;
struct zip_file;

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

// One part of a package opened for reading, to be inflated later and on
// another thread: it reads the stored bytes a piece at a time, so the
// archive must outlive it and must not be used by another thread meanwhile.
class PackedPart
{
public:
    PackedPart() = default;
    PackedPart(PackedPart&& other) noexcept;
    PackedPart& operator=(PackedPart&& other) noexcept;
    ~PackedPart();

    const std::string& name() const { return m_name; }
    // The inflated size, as declared by the package.
    quint64 size() const { return m_size; }

    // Inflates the part into out, which holds size() bytes, calling progress
    // with the bytes done so far after each piece. Once only. Throws
    // SpreadsheetError for damaged data (a CRC that does not match, a part
    // longer or shorter than declared).
    void inflate(char* out, const std::function<void(std::size_t)>& progress = {}) const;

private:
    friend class ZipArchive;
    enum class Form { Deflated, Stored, Other };
    [[noreturn]] void fail(const QString& what) const;
    std::size_t readStored(char* into, std::size_t room) const;

    QString m_path;
    std::string m_name;
    quint64 m_size = 0;
    quint64 m_compressedSize = 0;
    quint32 m_crc = 0;
    Form m_form = Form::Stored;
    zip_file* m_file = nullptr;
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
    LargeBuffer read(int index);
    LargeBuffer read(std::string_view name);
    // The entry's stored bytes, checked against the limits, for inflating
    // later (and elsewhere); what it inflates to counts against the limits now.
    PackedPart pack(int index);
    PackedPart pack(std::string_view name);
    // The stored (compressed) bytes, handed to sink in chunks.
    void readRaw(int index, const std::function<void(const char*, std::size_t)>& sink);

private:
    [[noreturn]] void fail(const QString& what) const;
    int indexOf(std::string_view name) const;

    QString m_path;
    ZipLimits m_limits;
    quint64 m_inflatedTotal = 0;
    zip* m_zip = nullptr;
};

} // namespace spreadsheet
