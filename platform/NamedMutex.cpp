/*
 * Gives the program a per-user folder for runtime files and a single-instance lock made of an
 * exclusive flock on a file in that folder.
 */
#include "platform/NamedMutex.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform
{

QString RuntimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/runtime-") + QString::number(getuid());
    QDir().mkpath(dir);
    return dir;
}

bool AcquireNamedMutex(const QString& name)
{
    const QByteArray path =
        QFile::encodeName(RuntimeFolder() + QLatin1Char('/') + name + QStringLiteral(".lock"));
    // Deliberately never closed: the lock lives as long as the process.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A lock file that cannot be opened counts as owning the mutex.
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    // errno is read before close, which may change it; only EWOULDBLOCK means another process
    // holds the lock, and any other flock error counts as owning it.
    const bool heldElsewhere = errno == EWOULDBLOCK;
    ::close(fd);
    return !heldElsewhere;
}

} // namespace platform
