/*
 * Keeps at most one parsed sheet in a process-wide slot, tagged with a stamp of its file and the
 * sheet index. A later read of the same unchanged file can then take it instead of parsing again.
 * A mutex guards the slot, and data removed from it is destroyed after the lock is released.
 * Taking a kept sheet empties the slot whether or not the stamp still matches.
 */
#include "spreadsheet/SheetReuse.h"

#include <QDateTime>
#include <QFileInfo>

#include <atomic>
#include <mutex>

namespace spreadsheet
{

namespace
{

std::atomic<bool> reuseEnabled{false};

struct Kept {
    std::mutex mutex;
    FileStamp stamp;
    int index = -1;
    std::optional<SheetData> data;
};

Kept& kept()
{
    static Kept instance;
    return instance;
}

} // namespace

void setSheetReuse(bool enabled)
{
    reuseEnabled = enabled;
    if (!enabled) {
        // Declared before the lock, so the dropped sheet is destroyed after the lock is released.
        std::optional<SheetData> dropped;
        Kept& k = kept();
        const std::lock_guard lock(k.mutex);
        dropped.swap(k.data);
    }
}

bool sheetReuseEnabled()
{
    return reuseEnabled;
}

FileStamp stampFile(const QString& path)
{
    const QFileInfo info(path);
    FileStamp stamp;
    stamp.path = info.canonicalFilePath();
    // A path that yields no canonical path returns the stamp with the other fields at their
    // defaults.
    if (stamp.path.isEmpty())
        return stamp;
    stamp.size = info.size();
    stamp.modified = info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
    stamp.changed = info.fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch();
    return stamp;
}

void keepSheet(const FileStamp& stamp, int index, SheetData data)
{
    if (!reuseEnabled || stamp.path.isEmpty())
        return;
    std::optional<SheetData> dropped;
    Kept& k = kept();
    const std::lock_guard lock(k.mutex);
    dropped.swap(k.data); // freed after the lock is let go
    k.stamp = stamp;
    k.index = index;
    k.data.emplace(std::move(data));
}

std::optional<SheetData> takeKeptSheet(const QString& path, int index)
{
    if (!reuseEnabled)
        return std::nullopt;
    std::optional<SheetData> taken;
    FileStamp stamp;
    int keptIndex = -1;
    {
        Kept& k = kept();
        const std::lock_guard lock(k.mutex);
        if (!k.data)
            return std::nullopt;
        taken.swap(k.data);
        stamp = k.stamp;
        keptIndex = k.index;
    }
    // The file is stamped again outside the lock; another sheet index, a negative kept size, or
    // any change in size or times discards the taken sheet.
    if (keptIndex != index || stamp.size < 0 || !(stampFile(path) == stamp))
        return std::nullopt;
    return taken;
}

} // namespace spreadsheet
