/*
 * Claims one numbered profile folder under a root by holding, without waiting, a lock file beside
 * it for the object's lifetime.
 */
#include "spreadsheet/office/OfficeProfile.h"

#include "spreadsheet/SpreadsheetError.h"

#include <QDir>

namespace spreadsheet
{

namespace
{

constexpr int kMaxProfiles = 64;

} // namespace

OfficeProfile::OfficeProfile(const QString& root)
{
    if (!QDir().mkpath(root))
        throw SpreadsheetError(
            fileMessage(root, QStringLiteral("the folder for office profiles cannot be created")));
    // Tries root/0, root/1 and so on: with 0 and 1 held elsewhere, the object takes root/2 and
    // holds root/2.lock.
    for (int n = 0; n < kMaxProfiles; ++n) {
        const QString path = root + QStringLiteral("/%1").arg(n);
        auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
        // Held as long as the office runs, however long that is; a lock
        // whose process has died is taken over.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0))
            continue;
        if (!QDir().mkpath(path))
            throw SpreadsheetError(
                fileMessage(path, QStringLiteral("the office profile folder cannot be created")));
        m_path = path;
        m_lock = std::move(lock);
        return;
    }
    throw SpreadsheetError(
        fileMessage(root, QStringLiteral("all %1 office profiles are in use").arg(kMaxProfiles)));
}

void OfficeProfile::reset()
{
    // The lock file sits beside the folder, not in it, so emptying the folder keeps the profile
    // claimed.
    QDir(m_path).removeRecursively();
    QDir().mkpath(m_path);
}

} // namespace spreadsheet
