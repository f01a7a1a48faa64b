#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Writes ZIP archives entry by entry, with any name, for tests: also the
// names and links that an unpacker must refuse.
class ZipMaker
{
public:
    explicit ZipMaker(const QString& path);
    ~ZipMaker();
    ZipMaker(const ZipMaker&) = delete;
    ZipMaker& operator=(const ZipMaker&) = delete;

    // A file with these Unix permission bits (0: a Unix entry without any).
    ZipMaker& File(const QString& name, const QByteArray& data, mode_t mode = 0644);
    // A file stored without compression, so its bytes can be found and damaged.
    ZipMaker& StoredFile(const QString& name, const QByteArray& data);
    // A file marked read-only the way an MS-DOS tool marks it.
    ZipMaker& DosFile(const QString& name, const QByteArray& data, bool readOnly);
    ZipMaker& Folder(const QString& name);
    ZipMaker& Link(const QString& name, const QString& target);
    // Writes the archive; false when it could not be written.
    bool Close();

private:
    struct zip* m_zip = nullptr;
};

// The bytes of a file (empty when it cannot be read).
QByteArray ReadAll(const QString& path);
bool WriteAll(const QString& path, const QByteArray& data);
