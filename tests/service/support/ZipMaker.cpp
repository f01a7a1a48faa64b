/*
 * Builds ZIP archives with libzip for tests. The constructor opens the target, chained calls add
 * entries, and nothing is written until Close(). Each entry helper adds its bytes through addData
 * and then sets the entry's compression or external attributes. When the add fails, that step is
 * skipped and the chain carries on without a report. A ZipMaker destroyed without a successful
 * Close discards its pending entries. ReadAll and WriteAll are whole-file helpers used alongside
 * it.
 */
#include "ZipMaker.h"

#include <QFile>

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <zip.h>

namespace
{

zip_int64_t addData(zip_t* zip, const QString& name, const QByteArray& data)
{
    // libzip keeps the buffer until the archive is written: hand it a copy it frees.
    void* copy = ::malloc(static_cast<size_t>(data.size()) + 1);
    ::memcpy(copy, data.constData(), static_cast<size_t>(data.size()));
    // The final 1 makes libzip free the copy itself; the extra malloc byte keeps the size non-zero
    // for empty data. Only a successful zip_file_add takes the source, so on failure it is freed
    // here.
    zip_source_t* source = zip_source_buffer(zip, copy, static_cast<zip_uint64_t>(data.size()), 1);
    const zip_int64_t index =
        zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0)
        zip_source_free(source);
    return index;
}

} // namespace

ZipMaker::ZipMaker(const QString& path)
{
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive even when the path already holds one; the error
    // code is not passed on.
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
}

ZipMaker::~ZipMaker()
{
    if (m_zip)
        zip_discard(m_zip);
}

ZipMaker& ZipMaker::File(const QString& name, const QByteArray& data, mode_t mode)
{
    const zip_int64_t index = addData(m_zip, name, data);
    // Unix modes go in the upper 16 bits of the external attributes; mode 0644 with S_IFREG gives
    // (0100644) << 16.
    if (index >= 0)
        zip_file_set_external_attributes(m_zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFREG | mode) << 16);
    return *this;
}

ZipMaker& ZipMaker::StoredFile(const QString& name, const QByteArray& data)
{
    const zip_int64_t index = addData(m_zip, name, data);
    if (index >= 0)
        zip_set_file_compression(m_zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    return *this;
}

ZipMaker& ZipMaker::DosFile(const QString& name, const QByteArray& data, bool readOnly)
{
    const zip_int64_t index = addData(m_zip, name, data);
    // readOnly picks 0x21 instead of 0x20, a difference in the lowest bit only, and the DOS host
    // type means no Unix mode is recorded.
    if (index >= 0)
        zip_file_set_external_attributes(m_zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_DOS,
                                         readOnly ? 0x21 : 0x20);
    return *this;
}

ZipMaker& ZipMaker::Folder(const QString& name)
{
    const zip_int64_t index = zip_dir_add(m_zip, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
    if (index >= 0)
        zip_file_set_external_attributes(m_zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFDIR | 0755) << 16);
    return *this;
}

ZipMaker& ZipMaker::Link(const QString& name, const QString& target)
{
    // A link is an entry whose content is the target path, told apart from a file only by the
    // S_IFLNK type in its mode bits.
    const zip_int64_t index = addData(m_zip, name, target.toUtf8());
    if (index >= 0)
        zip_file_set_external_attributes(m_zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    return *this;
}

bool ZipMaker::Close()
{
    // On failure m_zip is kept, so the destructor still discards it.
    const bool ok = zip_close(m_zip) == 0;
    if (ok)
        m_zip = nullptr;
    return ok;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // An unreadable file and an empty file both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // A short write counts as failure, as well as a failed open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}
