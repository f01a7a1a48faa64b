#pragma once

#include "spreadsheet/SheetData.h"

#include <QString>

#include <optional>

namespace spreadsheet
{

// A process that opens the same workbook twice in a row (import, then the
// export of the looked-up rows) can keep the cells of the first reading
// instead of reading the file again. Off by default: a program that keeps
// running after its import would hold the cells of its last file for nothing.
// When on, closing a workbook keeps the cells of the last unedited worksheet
// it loaded (one sheet in all, replacing any kept before), and the next load
// of that sheet takes them, provided the file still has the size and times
// it had when it was read. The kept cells are given out once.
void setSheetReuse(bool enabled);
bool sheetReuseEnabled();

// Identifies a file as it is now: path, size and times.
struct FileStamp {
    QString path; // canonical
    qint64 size = -1;
    qint64 modified = 0;
    qint64 changed = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stampFile(const QString& path);

// Keeps data as sheet index (0-based) of the file stamped `stamp`.
void keepSheet(const FileStamp& stamp, int index, SheetData data);
// The kept sheet, when it is sheet index of the file as it is now; whatever
// was kept is let go either way.
std::optional<SheetData> takeKeptSheet(const QString& path, int index);

} // namespace spreadsheet
