#include "spreadsheet/ZipArchive.h"

#include "spreadsheet/SpreadsheetError.h"

#include <QFile>

#include <ctime>
#include <memory>
#include <zip.h>

namespace spreadsheet
{

namespace
{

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

quint32 toDosDateTime(time_t t)
{
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80)
        return (1u << 21) | (1u << 16); // 1980-01-01 00:00
    const quint32 date = ((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday;
    const quint32 time = (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2);
    return (date << 16) | time;
}

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

} // namespace

ZipArchive::ZipArchive(const QString& path, ZipLimits limits) : m_path(path), m_limits(limits)
{
    int code = 0;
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

LargeString ZipArchive::read(std::string_view name)
{
    const auto index = find(name);
    if (!index)
        fail(QStringLiteral("the part %1 is missing")
                 .arg(QString::fromUtf8(name.data(), qsizetype(name.size()))));
    return read(*index);
}

LargeString ZipArchive::read(int index)
{
    const ZipEntryInfo entry = info(index);
    const QString part = QString::fromStdString(entry.name);
    if (entry.encrypted)
        fail(QStringLiteral("the workbook is protected by a password"));
    if (entry.size > m_limits.maxPartSize || m_inflatedTotal + entry.size > m_limits.maxTotalSize)
        fail(QStringLiteral("the part %1 inflates to more than the allowed size (zip bomb?)").arg(part));
    if (entry.size > m_limits.ratioFloor &&
        double(entry.size) > m_limits.maxRatio * double(qMax<quint64>(entry.compressedSize, 1)))
        fail(QStringLiteral("the part %1 is compressed beyond any normal ratio (zip bomb?)").arg(part));

    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(m_zip, index, 0));
    if (!file)
        fail(zipErrorText(zip_error_code_zip(zip_get_error(m_zip))));
    LargeString data;
    // One byte more than declared is asked for, so that a part longer than
    // its declared size is noticed instead of silently cut.
    data.resize(entry.size + 1);
    quint64 filled = 0;
    for (;;) {
        const quint64 want = entry.size + 1 - filled;
        const zip_int64_t got = zip_fread(file.get(), data.data() + filled, want);
        if (got < 0)
            fail(zipErrorText(zip_error_code_zip(zip_file_get_error(file.get()))) + QStringLiteral(" in ") +
                 part);
        if (got == 0)
            break;
        filled += quint64(got);
        if (filled > entry.size)
            fail(QStringLiteral("the part %1 is longer than its declared size").arg(part));
    }
    if (filled != entry.size)
        fail(QStringLiteral("the zip package is damaged (the part %1 is truncated)").arg(part));
    data.resize(filled);
    m_inflatedTotal += filled;
    return data;
}

void ZipArchive::readRaw(int index, const std::function<void(const char*, std::size_t)>& sink)
{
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
