/*
 * Reads a zip package through libzip, turning its errors into SpreadsheetError messages that carry
 * the package path. pack checks a part's declared sizes against ZipLimits, adds them to a running
 * total and opens the part. The PackedPart it returns later inflates that part into a caller's
 * buffer and checks its length and CRC. read does both steps at once, and readRaw streams a part's
 * stored bytes for copying. A PackedPart reads through the archive's handle, so the archive must
 * stay open while it is used.
 */
#include "spreadsheet/ZipArchive.h"

#include "spreadsheet/SpreadsheetError.h"

#include <QFile>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <zip.h>

namespace spreadsheet
{

namespace
{

// Maps a libzip error code to a message for the reader; any other code falls back to libzip's own
// text for it.
QString zipErrorText(int code)
{
    switch (code) {
    case ZIP_ER_NOZIP:
        return QStringLiteral("not a zip package (the file is not a workbook of a known kind)");
    case ZIP_ER_INCONS:
        return QStringLiteral("the zip package is damaged (inconsistent or truncated)");
    case ZIP_ER_ZLIB:
        return QStringLiteral("the zip package is damaged (corrupt compressed data)");
    case ZIP_ER_CRC:
        return QStringLiteral("the zip package is damaged (CRC error)");
    case ZIP_ER_OPEN:
    case ZIP_ER_NOENT:
        return QStringLiteral("the file cannot be opened");
    case ZIP_ER_READ:
        return QStringLiteral("the file cannot be read");
    case ZIP_ER_MEMORY:
        return QStringLiteral("out of memory");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("a part uses an unsupported compression method");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("the workbook is protected by a password");
    default: {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return QStringLiteral("the zip package cannot be read (%1)").arg(text);
    }
    }
}

// Packs a time into the zip format: the high 16 bits hold years since 1980, month and day, and the
// low 16 bits hold hours, minutes and halved seconds. For example, 13:45:30 gives (13 << 11) | (45
// << 5) | 15 = 28079. A time that cannot be converted, or that falls before 1980, becomes year
// offset 0, month 1, day 1 at midnight.
quint32 toDosDateTime(time_t t)
{
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80)
        return (1u << 21) | (1u << 16); // 1980-01-01 00:00
    const quint32 date = ((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday;
    const quint32 time = (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2);
    return (date << 16) | time;
}

// Closes the libzip file in readRaw even when the sink throws.
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

} // namespace

ZipArchive::ZipArchive(const QString& path, ZipLimits limits) : m_path(path), m_limits(limits)
{
    int code = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency while opening, so a damaged
    // package fails here; code receives the reason.
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_zip)
        fail(zipErrorText(code));
}

ZipArchive::~ZipArchive()
{
    if (m_zip)
        zip_discard(m_zip);
}

void ZipArchive::fail(const QString& what) const
{
    throw SpreadsheetError(fileMessage(m_path, what));
}

int ZipArchive::entryCount() const
{
    return static_cast<int>(zip_get_num_entries(m_zip, 0));
}

std::optional<int> ZipArchive::find(std::string_view name) const
{
    std::string key(name);
    // Dropping a leading slash lets an absolute part name such as /a/b.xml match the entry
    // a/b.xml.
    if (!key.empty() && key.front() == '/')
        key.erase(0, 1);
    const zip_int64_t index = zip_name_locate(m_zip, key.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    if (index < 0)
        return std::nullopt;
    return static_cast<int>(index);
}

ZipEntryInfo ZipArchive::info(int index) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip, index, 0, &st) != 0)
        fail(QStringLiteral("a part of the zip package cannot be read"));
    ZipEntryInfo info;
    info.name = st.name ? st.name : "";
    info.size = st.size;
    info.compressedSize = st.comp_size;
    info.crc = st.crc;
    info.method = static_cast<quint16>(st.comp_method);
    info.dosDateTime = toDosDateTime(st.mtime);
    info.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    return info;
}

int ZipArchive::indexOf(std::string_view name) const
{
    const auto index = find(name);
    if (!index)
        fail(QStringLiteral("the part %1 is missing")
                 .arg(QString::fromUtf8(name.data(), qsizetype(name.size()))));
    return *index;
}

LargeBuffer ZipArchive::read(std::string_view name)
{
    return read(indexOf(name));
}

LargeBuffer ZipArchive::read(int index)
{
    // pack applies the limits and counts the size, so read is bounded just like pack. The buffer
    // gets the declared size, and inflate throws if the data is longer or shorter.
    const PackedPart packed = pack(index);
    LargeBuffer data(packed.size());
    packed.inflate(data.data());
    return data;
}

PackedPart ZipArchive::pack(std::string_view name)
{
    return pack(indexOf(name));
}

PackedPart ZipArchive::pack(int index)
{
    const ZipEntryInfo entry = info(index);
    const QString part = QString::fromStdString(entry.name);
    if (entry.encrypted)
        fail(QStringLiteral("the workbook is protected by a password"));
    // Both checks use the declared size before anything is read; inflate rejects data longer than
    // declared, so these limits bound what is actually written.
    if (entry.size > m_limits.maxPartSize || m_inflatedTotal + entry.size > m_limits.maxTotalSize)
        fail(QStringLiteral("the part %1 inflates to more than the allowed size (zip bomb?)").arg(part));
    // Parts at or below ratioFloor skip the ratio test. With the defaults, a 104857600-byte part
    // stored in 102400 bytes fails, since 200 × 102400 = 20480000 is smaller.
    if (entry.size > m_limits.ratioFloor &&
        double(entry.size) > m_limits.maxRatio * double(qMax<quint64>(entry.compressedSize, 1)))
        fail(QStringLiteral("the part %1 is compressed beyond any normal ratio (zip bomb?)").arg(part));

    PackedPart packed;
    packed.m_path = m_path;
    packed.m_name = entry.name;
    packed.m_size = entry.size;
    packed.m_compressedSize = entry.compressedSize;
    packed.m_crc = entry.crc;
    const bool raw = entry.method == ZIP_CM_DEFLATE || entry.method == ZIP_CM_STORE;
    packed.m_form = entry.method == ZIP_CM_DEFLATE ? PackedPart::Form::Deflated
                    : raw                          ? PackedPart::Form::Stored
                                                   : PackedPart::Form::Other;
    // Deflated and stored parts are read as they are stored and inflated by
    // PackedPart; other methods are left to libzip, which checks the CRC.
    packed.m_file = zip_fopen_index(m_zip, index, raw ? ZIP_FL_COMPRESSED : 0);
    if (!packed.m_file)
        fail(zipErrorText(zip_error_code_zip(zip_get_error(m_zip))));
    // The budget is charged only once the part is open, and again on each pack of the same part.
    m_inflatedTotal += entry.size;
    return packed;
}

PackedPart::PackedPart(PackedPart&& other) noexcept
{
    *this = std::move(other);
}

// Swapping hands this object's former file to other, whose destructor closes it. A moved-from part
// built by the move constructor ends with a null file.
PackedPart& PackedPart::operator=(PackedPart&& other) noexcept
{
    std::swap(m_path, other.m_path);
    std::swap(m_name, other.m_name);
    std::swap(m_size, other.m_size);
    std::swap(m_compressedSize, other.m_compressedSize);
    std::swap(m_crc, other.m_crc);
    std::swap(m_form, other.m_form);
    std::swap(m_file, other.m_file);
    return *this;
}

PackedPart::~PackedPart()
{
    if (m_file)
        zip_fclose(m_file);
}

void PackedPart::fail(const QString& what) const
{
    throw SpreadsheetError(fileMessage(m_path, what));
}

std::size_t PackedPart::readStored(char* into, std::size_t room) const
{
    std::size_t filled = 0;
    // zip_fread may return fewer bytes than asked for, so this loops. It stops early only when the
    // data ends.
    while (filled < room) {
        const zip_int64_t got = zip_fread(m_file, into + filled, room - filled);
        if (got < 0)
            fail(zipErrorText(zip_error_code_zip(zip_file_get_error(m_file))) + QStringLiteral(" in ") +
                 QString::fromStdString(m_name));
        if (got == 0)
            break;
        filled += std::size_t(got);
    }
    return filled;
}

void PackedPart::inflate(char* out, const std::function<void(std::size_t)>& progress) const
{
    const QString part = QString::fromStdString(m_name);
    auto damaged = [&](const char* what) {
        fail(QStringLiteral("the zip package is damaged (%1) in %2").arg(QLatin1String(what), part));
    };
    auto truncated = [&] {
        fail(QStringLiteral("the zip package is damaged (the part %1 is truncated)").arg(part));
    };
    auto longer = [&] { fail(QStringLiteral("the part %1 is longer than its declared size").arg(part)); };
    // Pieces of 1 MiB let a reader follow closely behind.
    constexpr quint64 kPiece = quint64(1) << 20;

    // Stored and Other parts are copied straight out in pieces of at most 1 MiB. Only Stored parts
    // are checked against the CRC here, because libzip checks Other parts itself.
    if (m_form != Form::Deflated) {
        quint64 done = 0;
        quint32 crc = 0;
        while (done < m_size) {
            const std::size_t got = readStored(out + done, std::size_t(std::min(kPiece, m_size - done)));
            if (m_form == Form::Stored)
                crc = crc32_gzip_refl(crc, reinterpret_cast<const std::uint8_t*>(out + done), got);
            done += got;
            if (got == 0)
                truncated();
            if (done < m_size && progress)
                progress(done);
        }
        // One byte more than declared is asked for, so that a part longer
        // than its declared size is noticed instead of silently cut.
        char extra;
        if (readStored(&extra, 1) > 0)
            longer();
        if (m_form == Form::Stored && crc != m_crc)
            damaged("CRC error");
        if (progress)
            progress(done);
        return;
    }

    // A deflated part is a raw deflate stream. It is fed from a 1 MiB input buffer, and each
    // output piece is added to the CRC as it appears.
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    std::unique_ptr<char[]> input(new char[kPiece]);
    quint64 read = 0;
    // Stored bytes are read a piece at a time whenever the inflater has used up the last.
    auto refill = [&] {
        // Reads more only once the inflater has used up its input, and never past
        // m_compressedSize.
        if (state->avail_in > 0 || read >= m_compressedSize)
            return;
        const std::size_t got =
            readStored(input.get(), std::size_t(std::min(kPiece, m_compressedSize - read)));
        if (got == 0)
            truncated();
        read += got;
        state->next_in = reinterpret_cast<std::uint8_t*>(input.get());
        state->avail_in = std::uint32_t(got);
    };
    quint64 done = 0;
    quint32 crc = 0;
    bool finished = false;
    while (done < m_size) {
        refill();
        const quint64 piece = std::min(kPiece, m_size - done);
        state->next_out = reinterpret_cast<std::uint8_t*>(out + done);
        // Output is capped at the bytes still missing, so the inflater never writes past the end
        // of out.
        state->avail_out = std::uint32_t(piece);
        const int rc = isal_inflate(state.get());
        const quint64 produced = piece - state->avail_out;
        crc = crc32_gzip_refl(crc, reinterpret_cast<const std::uint8_t*>(out + done), produced);
        done += produced;
        if (rc < 0)
            damaged("corrupt compressed data");
        finished = state->block_state == ISAL_BLOCK_FINISH;
        if (finished)
            break;
        // No output, no input left and no stored bytes left means the stream stopped without its
        // final block.
        if (produced == 0 && state->avail_in == 0 && read >= m_compressedSize)
            damaged("corrupt compressed data"); // the stored bytes end inside the stream
        if (progress && produced > 0)
            progress(done);
    }
    if (done < m_size)
        truncated();
    while (!finished) {
        // Every declared byte is there; the stream must end without another one.
        refill();
        std::uint8_t extra;
        // The single output slot is a probe: if the inflater fills it, avail_out drops to 0 and
        // the part is longer than declared.
        state->next_out = &extra;
        state->avail_out = 1;
        const int rc = isal_inflate(state.get());
        if (state->avail_out == 0)
            longer();
        if (rc < 0)
            damaged("corrupt compressed data");
        finished = state->block_state == ISAL_BLOCK_FINISH;
        if (!finished && state->avail_in == 0 && read >= m_compressedSize)
            damaged("corrupt compressed data");
    }
    if (crc != m_crc)
        damaged("CRC error");
    if (progress)
        progress(done);
}

void ZipArchive::readRaw(int index, const std::function<void(const char*, std::size_t)>& sink)
{
    // ZIP_FL_COMPRESSED hands the sink the stored bytes unchanged, with no limit or CRC check;
    // ZipWriter::copyEntry uses this to copy parts.
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(m_zip, index, ZIP_FL_COMPRESSED));
    if (!file)
        fail(zipErrorText(zip_error_code_zip(zip_get_error(m_zip))));
    std::string buffer(1 << 20, '\0');
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        if (got < 0)
            fail(zipErrorText(zip_error_code_zip(zip_file_get_error(file.get()))));
        if (got == 0)
            break;
        sink(buffer.data(), std::size_t(got));
    }
}

} // namespace spreadsheet
