/*
 * Writes a zip package in sequence to a QIODevice that must be seekable. copyEntry copies an
 * entry's stored bytes with its recorded CRC and sizes. beginEntry, write and endEntry build a new
 * deflated entry: write cuts the data into 1 MiB chunks, and a compressor thread adds each chunk
 * to the CRC and deflates it into the device. endEntry then seeks back to patch the local header.
 * finish writes the central directory and end record from m_entries, after which the package is
 * complete. Only classic 32-bit fields are written, so anything over 4 GiB or 65535 entries is
 * refused.
 */
#include "spreadsheet/ZipWriter.h"

#include "spreadsheet/SpreadsheetError.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <stdexcept>

namespace spreadsheet
{

namespace
{

void le16(std::string& out, quint32 v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void le32(std::string& out, quint32 v)
{
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

// Any byte of 0x80 or above sets general-purpose bit 11 (0x0800), which marks the name as UTF-8.
bool isAscii(const std::string& s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

constexpr quint64 kZip32Limit = 0xFFFFFFFFull;
constexpr quint16 kDeflated = 8;

} // namespace

// Level 1 of the ISA-L deflater: about five times as fast as zlib's level 1
// on sheet XML and no larger. The big part is a sheet of hundreds of MB, where
// every higher level costs seconds for a few percent of size.
struct ZipWriter::Deflater {
    // The body runs after levelBuffer is built, and the Deflater lives behind a unique_ptr, so
    // level_buf keeps pointing at valid memory.
    Deflater()
    {
        isal_deflate_init(&stream);
        stream.level = 1;
        stream.level_buf = levelBuffer.data();
        stream.level_buf_size = std::uint32_t(levelBuffer.size());
    }
    isal_zstream stream;
    std::vector<std::uint8_t> levelBuffer = std::vector<std::uint8_t>(ISAL_DEF_LVL1_DEFAULT);
};

ZipWriter::ZipWriter(QIODevice& device, QString target) : m_device(device), m_target(std::move(target)) {}

ZipWriter::~ZipWriter()
{
    // endEntry was never reached. The error makes compressLoop return without draining the queue,
    // and the join is required because destroying a joinable std::thread terminates the program.
    if (m_compressor.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
            m_error = std::make_exception_ptr(std::runtime_error("abandoned"));
        }
        m_changed.notify_all();
        m_compressor.join();
    }
}

void ZipWriter::fail(const QString& what) const
{
    throw SpreadsheetError(fileMessage(m_target, what));
}

void ZipWriter::put(const char* data, qint64 size)
{
    if (m_device.write(data, size) != size)
        fail(QStringLiteral("the file cannot be written (%1)").arg(m_device.errorString()));
    m_offset += quint64(size);
}

// The CRC field begins at byte 14, after the signature, version, flags, method and time; endEntry
// patches it there.
void ZipWriter::writeLocalHeader(const Central& e)
{
    std::string h;
    le32(h, 0x04034b50);
    le16(h, 20);
    le16(h, isAscii(e.name) ? 0 : 0x0800);
    le16(h, e.method);
    le32(h, e.dosDateTime);
    le32(h, e.crc);
    le32(h, quint32(e.compressedSize));
    le32(h, quint32(e.size));
    le16(h, quint32(e.name.size()));
    le16(h, 0);
    h += e.name;
    put(h.data(), qint64(h.size()));
}

void ZipWriter::copyEntry(ZipArchive& source, int index)
{
    const ZipEntryInfo info = source.info(index);
    if (info.encrypted)
        fail(QStringLiteral("an encrypted part cannot be copied"));
    Central e{info.name, info.method, info.dosDateTime, info.crc, info.compressedSize, info.size, m_offset};
    if (e.offset > kZip32Limit || e.size > kZip32Limit || e.compressedSize > kZip32Limit)
        fail(QStringLiteral("the workbook is too large to save (over 4 GiB)"));
    writeLocalHeader(e);
    quint64 copied = 0;
    source.readRaw(index, [&](const char* data, std::size_t size) {
        put(data, qint64(size));
        copied += size;
    });
    if (copied != e.compressedSize)
        fail(QStringLiteral("a part of the source workbook could not be copied whole"));
    m_entries.push_back(std::move(e));
}

void ZipWriter::beginEntry(const std::string& name, quint32 dosDateTime)
{
    // The CRC and sizes are written as 0 and patched by endEntry, which must join this thread
    // before the next entry or finish.
    Central e{name, kDeflated, dosDateTime, 0, 0, 0, m_offset};
    writeLocalHeader(e);
    m_entries.push_back(std::move(e));
    m_deflater = std::make_unique<Deflater>();
    m_out.resize(1 << 18);
    m_ending = false;
    m_error = nullptr;
    m_queue.clear();
    m_staging.clear();
    m_compressor = std::thread([this] { compressLoop(); });
}

void ZipWriter::compressLoop()
{
    for (;;) {
        std::string chunk;
        {
            std::unique_lock lock(m_mutex);
            // Returns only once the queue is empty after endEntry, so every queued chunk gets
            // deflated. It returns at once when an error is set.
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_ending; });
            if (m_queue.empty() || m_error)
                return;
            chunk = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_changed.notify_all();
        try {
            Central& e = m_entries.back();
            e.crc = crc32_gzip_refl(e.crc, reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
            e.size += chunk.size();
            deflateChunk(chunk.data(), chunk.size(), false);
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
            m_queue.clear();
            m_changed.notify_all();
            return;
        }
    }
}

void ZipWriter::enqueue(std::string chunk)
{
    std::unique_lock lock(m_mutex);
    // At most four 1 MiB chunks wait, which bounds memory. An error from the compressor is
    // rethrown here.
    m_changed.wait(lock, [this] { return m_queue.size() < 4 || m_error; });
    if (m_error)
        std::rethrow_exception(m_error);
    m_queue.push_back(std::move(chunk));
    lock.unlock();
    m_changed.notify_all();
}

void ZipWriter::deflateChunk(const char* data, std::size_t size, bool last)
{
    Central& e = m_entries.back();
    isal_zstream& stream = m_deflater->stream;
    stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data));
    stream.avail_in = std::uint32_t(size);
    stream.end_of_stream = last ? 1 : 0;
    for (;;) {
        stream.next_out = reinterpret_cast<std::uint8_t*>(m_out.data());
        stream.avail_out = std::uint32_t(m_out.size());
        if (isal_deflate(&stream) != COMP_OK)
            fail(QStringLiteral("compression failed"));
        const std::size_t produced = m_out.size() - stream.avail_out;
        put(m_out.data(), qint64(produced));
        e.compressedSize += produced;
        // An ordinary chunk stops once all of its input is consumed. The last call stops only at
        // the end state, after every held-back byte is flushed.
        if (last ? stream.internal_state.state == ZSTATE_END : stream.avail_in == 0)
            break;
    }
}

void ZipWriter::write(std::string_view data)
{
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    while (!data.empty()) {
        // For example, with 921600 bytes staged, a write of 307200 takes 126976, queues the full
        // chunk and stages the remaining 180224.
        const std::size_t take = std::min(data.size(), kChunk - m_staging.size());
        m_staging.append(data.data(), take);
        data.remove_prefix(take);
        if (m_staging.size() >= kChunk) {
            enqueue(std::move(m_staging));
            m_staging = std::string();
            m_staging.reserve(kChunk);
        }
    }
}

void ZipWriter::endEntry()
{
    if (!m_staging.empty())
        enqueue(std::move(m_staging));
    m_staging = std::string();
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    // After the join, only this thread touches the device and the entry.
    m_compressor.join();
    if (m_error)
        std::rethrow_exception(m_error);
    deflateChunk(nullptr, 0, true);
    m_deflater.reset();
    const Central& e = m_entries.back();
    if (e.offset > kZip32Limit || e.size > kZip32Limit || e.compressedSize > kZip32Limit)
        fail(QStringLiteral("the workbook is too large to save (over 4 GiB)"));
    // Patch the sizes into the local header now that they are known.
    const qint64 end = m_device.pos();
    std::string patch;
    le32(patch, e.crc);
    le32(patch, quint32(e.compressedSize));
    le32(patch, quint32(e.size));
    // The 12 bytes hold the CRC and both sizes; afterwards the device seeks back to its end.
    if (!m_device.seek(qint64(e.offset) + 14) || m_device.write(patch.data(), 12) != 12 ||
        !m_device.seek(end))
        fail(QStringLiteral("the file cannot be written (%1)").arg(m_device.errorString()));
}

void ZipWriter::finish()
{
    if (m_entries.size() > 0xFFFF)
        fail(QStringLiteral("the workbook has too many parts to save"));
    const quint64 start = m_offset;
    std::string cd;
    for (const Central& e : m_entries) {
        le32(cd, 0x02014b50);
        le16(cd, 20);
        le16(cd, 20);
        le16(cd, isAscii(e.name) ? 0 : 0x0800);
        le16(cd, e.method);
        le32(cd, e.dosDateTime);
        le32(cd, e.crc);
        le32(cd, quint32(e.compressedSize));
        le32(cd, quint32(e.size));
        le16(cd, quint32(e.name.size()));
        le16(cd, 0);
        le16(cd, 0);
        le16(cd, 0);
        le16(cd, 0);
        le32(cd, 0);
        le32(cd, quint32(e.offset));
        cd += e.name;
    }
    if (start + cd.size() > kZip32Limit)
        fail(QStringLiteral("the workbook is too large to save (over 4 GiB)"));
    le32(cd, 0x06054b50);
    le16(cd, 0);
    le16(cd, 0);
    le16(cd, quint32(m_entries.size()));
    le16(cd, quint32(m_entries.size()));
    le32(cd, quint32(cd.size() - 0)); // patched below
    le32(cd, quint32(start));
    le16(cd, 0);
    // central directory size excludes the end record (22 bytes)
    const quint32 cdSize = quint32(cd.size() - 22);
    // For one entry named a/b.xml, the central directory is 46 + 7 = 53 bytes, written at bytes
    // 12–15 of the end record.
    cd[cd.size() - 22 + 12] = char(cdSize & 0xFF);
    cd[cd.size() - 22 + 13] = char((cdSize >> 8) & 0xFF);
    cd[cd.size() - 22 + 14] = char((cdSize >> 16) & 0xFF);
    cd[cd.size() - 22 + 15] = char((cdSize >> 24) & 0xFF);
    put(cd.data(), qint64(cd.size()));
}

} // namespace spreadsheet
