#include "lookup/FilterMob.h"

#include "lookup/RowCells.h"
#include "lookup/Trim.h"

#include <QScopeGuard>

#include <utility>

TFilterMob::TFilterMob(platform::HWND PHandle, TFileList* objFile)
    : _PHandle(PHandle), SLList(&objFile->SLData), FileList(objFile)
{
}

void TFilterMob::Execute()
{
    if (!FileList->objFilter)
        FileList->objFilter = std::make_unique<TRepeatHash>();
    TRepeatHash& repeats = *FileList->objFilter;
    QStringList& rows = *SLList;
    const qsizetype count = rows.size();
    platform::PostMessage(_PHandle, platform::WM_PROGRESS, 1, count);

    // Deleting a line from the list moves every later line up by one, which
    // makes a run over many repeats quadratic. The run gets the same list in
    // one pass instead: each kept line moves down over the deleted ones, so
    // `kept` is always the index the line looked at has in the list as it
    // would be after deleting in place.
    qsizetype kept = 0;
    qsizetype next = 0;
    const auto finish = qScopeGuard([&]() {
        // However the scan ended, the lines not looked at stay, after the kept ones.
        if (kept != next) {
            for (qsizetype r = next; r < count; ++r)
                rows[kept + r - next] = std::move(rows[r]);
            rows.remove(count - (next - kept), next - kept);
        }
        platform::PostMessage(_PHandle, platform::WM_PROGRESS, 3, rows.size());
    });
    const auto keep = [&]() {
        if (kept != next)
            rows[kept] = std::move(rows[next]);
        ++kept;
    };

    objhash.reserve(count);
    qsizetype column = -1;
    for (; next < count; ++next) {
        if (Terminated())
            return;
        const qsizetype index = kept;
        if (index == 0) {
            keep();
            continue;
        }
        SplitCellViews(std::as_const(rows)[next], SLCol);
        if (index == 1) {
            column = FindNumberCell(SLCol);
            FileList->iMobCol = int(column + 1);
            if (column < 0)
                return;
        }
        if (SLCol.size() <= column) {
            keep();
            continue;
        }
        const QStringView key = TrimBlanks(SLCol[column]);
        const qsizetype known = objhash.size();
        objhash.insert(key);
        const bool repeated = objhash.size() == known;
        if (repeated) {
            repeats.Add(key.toString(), QString());
            ++m_removed;
        }
        if (index % ProgressStep == 0)
            platform::PostMessage(_PHandle, platform::WM_PROGRESS, 2, index);
        if (!repeated)
            keep();
    }
}
