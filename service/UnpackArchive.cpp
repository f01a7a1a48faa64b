/*
 * Unpacks a ZIP in two passes. checkedEntries walks every entry: it turns each name into a safe
 * relative path, settles its kind and permission bits, and reads and checks each link target. It
 * then refuses any entry below an archive link. Only after that pass succeeds does UnpackArchive
 * create folders, files and links below the absolute target root. Every failure throws UnpackError
 * through fail(), and ZipPtr discards the archive handle on each exit.
 */
#include "service/UnpackArchive.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace
{

enum class Kind { File, Folder, Link };

// One checked entry; mode holds only permission bits, as modeOf never returns more than 0777.
struct Entry {
    zip_uint64_t index = 0;
    QString path; // relative, "/"-separated, without "." or ".." parts
    Kind kind = Kind::File;
    mode_t mode = 0644;
};

// zip_discard closes the read-only archive without writing anything back.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

[[noreturn]] void fail(const QString& what)
{
    throw UnpackError(what.toStdString());
}

// Reads a whole entry into memory, sized by its stored uncompressed size. A read that ends short,
// fails, or yields more than that size counts as damage.
QByteArray readEntry(zip_t* zip, zip_uint64_t index)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        fail(QStringLiteral("cannot read the size of entry %1").arg(index));
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    if (!file)
        fail(QStringLiteral("cannot open entry %1: %2").arg(index).arg(QString::fromUtf8(zip_strerror(zip))));
    QByteArray data;
    data.resize(static_cast<qsizetype>(st.size));
    zip_uint64_t done = 0;
    zip_int64_t n = 0;
    // Reading on to the end is what makes libzip compare the entry's CRC.
    do {
        char probe = 0;
        // Once the stored size is filled, one more byte is read into probe. A zero return confirms
        // the end; an extra byte pushes done past st.size, which ends the loop as damage. Example:
        // size 3 and reads of 3 then 0 leave done at 3, so the entry is accepted. A size-0 entry
        // goes straight to the probe read.
        char* at = done < st.size ? data.data() + done : &probe;
        n = zip_fread(file, at, done < st.size ? st.size - done : 1);
        if (n > 0)
            done += static_cast<zip_uint64_t>(n);
    } while (n > 0 && done <= st.size);
    zip_fclose(file);
    if (n < 0 || done != st.size)
        fail(QStringLiteral("entry %1 is damaged").arg(index));
    return data;
}

// The entry name as a path below the target folder, or a refusal.
QString safeRelativePath(QString name)
{
    // Backslashes count as separators, so names made on Windows are checked the same way.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (name.startsWith(QLatin1Char('/')) || drive.match(name).hasMatch())
        fail(QStringLiteral("entry with an absolute path: %1").arg(name));
    QStringList kept;
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            fail(QStringLiteral("entry leaving its folder: %1").arg(name));
        kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

// Whether a link at linkPath with this target stays below the target folder.
bool linkStaysInside(const QString& linkPath, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || target.contains(QLatin1Char('\\')))
        return false;
    QStringList at = linkPath.split(QLatin1Char('/'));
    at.removeLast(); // the link's own folder
    for (const QString& part : target.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (at.isEmpty())
                return false;
            at.removeLast();
        } else {
            at.append(part);
        }
    }
    return true;
}

// Unix-made entries carry st_mode in the upper 16 bits of the attributes. Those bits can turn the
// kind into Link or Folder, and their permission bits win when non-zero. For other systems, the
// DOS bits choose between 0755 for a folder, 0444 for read-only and 0644. Example: Unix attributes
// 0x41ED0000 give mode 040755, a folder with 0755.
mode_t modeOf(zip_t* zip, zip_uint64_t index, Kind& kind)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes) != 0)
        return kind == Kind::Folder ? 0755 : 0644;
    if (opsys == ZIP_OPSYS_UNIX) {
        const auto unixMode = static_cast<mode_t>(attributes >> 16);
        if (S_ISLNK(unixMode))
            kind = Kind::Link;
        else if (S_ISDIR(unixMode))
            kind = Kind::Folder;
        // Masking with 0777 drops the set-user-id, set-group-id, sticky and file-type bits.
        const mode_t bits = unixMode & 0777;
        if (bits != 0)
            return bits;
    }
    constexpr zip_uint32_t dosReadOnly = 0x01;
    constexpr zip_uint32_t dosFolder = 0x10;
    // A Unix entry with zero permission bits also lands here: a folder gets 0755, anything else
    // 0644, since its DOS bits are ignored.
    if (kind == Kind::Folder || (opsys != ZIP_OPSYS_UNIX && (attributes & dosFolder))) {
        kind = Kind::Folder;
        return 0755;
    }
    return (opsys != ZIP_OPSYS_UNIX && (attributes & dosReadOnly)) ? 0444 : 0644;
}

// Builds the full write list before the disk is touched. Link targets are read here once and kept
// by entry index for placeLink.
QList<Entry> checkedEntries(zip_t* zip, QHash<zip_uint64_t, QByteArray>& linkTargets)
{
    QList<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(zip, index, ZIP_FL_ENC_GUESS);
        if (!raw)
            fail(QStringLiteral("entry %1 has no name").arg(i));
        const QString name = QString::fromUtf8(raw);
        Entry entry;
        entry.index = index;
        entry.path = safeRelativePath(name);
        // The trailing separator is checked in the raw name because safeRelativePath has already
        // dropped it.
        if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')))
            entry.kind = Kind::Folder;
        entry.mode = modeOf(zip, index, entry.kind);
        // Entries made only of "." and separators name the root itself. They are skipped, but only
        // after their name and attributes have passed the checks.
        if (entry.path.isEmpty())
            continue;
        if (entry.kind == Kind::Link) {
            const QByteArray target = readEntry(zip, index);
            if (!linkStaysInside(entry.path, QString::fromUtf8(target)))
                fail(QStringLiteral("link leaving its folder: %1").arg(name));
            linkTargets.insert(index, target);
        }
        entries.append(entry);
    }
    // Nothing may be written through a link the archive makes.
    for (const Entry& link : entries) {
        // Example: a link "lib" with a file "lib/x" is refused, but "libx/y" passes because the
        // prefix includes the slash. Each link is compared with every entry, so this grows with
        // the square of the entry count.
        if (link.kind != Kind::Link)
            continue;
        const QString prefix = link.path + QLatin1Char('/');
        for (const Entry& other : entries) {
            if (other.path.startsWith(prefix))
                fail(QStringLiteral("entry below a link: %1").arg(other.path));
        }
    }
    return entries;
}

// mkpath also succeeds when the folder already exists.
void makeFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        fail(QStringLiteral("cannot create folder %1").arg(path));
}

// Writes next to the destination and renames over it, so an existing file
// or link at that name is replaced, never written through.
void placeFile(const QString& path, const QByteArray& data, mode_t mode)
{
    const QByteArray final = QFile::encodeName(path);
    // The temporary name adds this process's id. Any leftover with that name is removed first so
    // that the O_EXCL open can succeed.
    const QByteArray temp = final + ".unpack-" + QByteArray::number(::getpid());
    ::unlink(temp.constData());
    // O_EXCL with O_NOFOLLOW refuses anything planted at the temporary name. Mode 0600 keeps the
    // file owner-only until fchmod applies the archive's bits.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    qsizetype done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        // An interrupted write is retried; any other zero or negative count ends the loop as a
        // failure.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    ok = ok && ::fchmod(fd, mode & 0777) == 0;
    // close runs even after an earlier failure, so the descriptor is not left open, and its own
    // result still counts.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.constData(), final.constData()) != 0) {
        // errno is read before unlink, which could change it; the temporary file is then removed
        // on any failure.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(temp.constData());
        fail(QStringLiteral("cannot write %1: %2").arg(path, why));
    }
}

// Uses the same temporary-name-and-rename scheme as placeFile, so an existing file or link at the
// name is replaced rather than followed.
void placeLink(const QString& path, const QByteArray& target)
{
    const QByteArray final = QFile::encodeName(path);
    const QByteArray temp = final + ".unpack-" + QByteArray::number(::getpid());
    ::unlink(temp.constData());
    if (::symlink(target.constData(), temp.constData()) != 0 ||
        ::rename(temp.constData(), final.constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(temp.constData());
        fail(QStringLiteral("cannot make link %1: %2").arg(path, why));
    }
}

} // namespace

// Because checking comes first, a refused archive writes nothing. A failure while writing leaves
// the entries already placed.
void UnpackArchive(const QString& archivePath, const QString& destDir)
{
    int error = 0;
    ZipPtr zip(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &error));
    if (!zip) {
        zip_error_t ze;
        // zip_open reports only an error code, which is wrapped in a zip_error_t to get its text.
        zip_error_init_with_code(&ze, error);
        const QString why = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        fail(QStringLiteral("cannot open archive %1: %2").arg(archivePath, why));
    }
    QHash<zip_uint64_t, QByteArray> linkTargets;
    const QList<Entry> entries = checkedEntries(zip.get(), linkTargets);

    // An absolute root ending in "/" lets each checked relative path be appended directly.
    const QString root = QDir(destDir).absolutePath() + QLatin1Char('/');
    makeFolder(root);
    for (const Entry& entry : entries) {
        const QString path = root + entry.path;
        switch (entry.kind) {
        case Kind::Folder:
            makeFolder(path);
            ::chmod(QFile::encodeName(path).constData(), (entry.mode & 0777) | 0700);
            break;
        case Kind::File:
            // The parent is made first, since an archive need not list a folder before its files.
            makeFolder(path.left(path.lastIndexOf(QLatin1Char('/'))));
            placeFile(path, readEntry(zip.get(), entry.index), entry.mode);
            break;
        case Kind::Link:
            makeFolder(path.left(path.lastIndexOf(QLatin1Char('/'))));
            // The target comes from the first pass, where linkStaysInside already accepted it.
            placeLink(path, linkTargets.value(entry.index));
            break;
        }
    }
}
