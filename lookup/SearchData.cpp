#include "lookup/SearchData.h"

#include "lookup/Carrier.h"
#include "lookup/RowCells.h"
#include "lookup/Trim.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

TSearchData::TSearchData(platform::HWND Phandle, TFileList* objFile, const TSegmentTable* objarea)
    : _objarea(objarea), _Phandle(Phandle), SLList(&objFile->SLData), FileList(objFile)
{
}

void TSearchData::Execute()
{
    // The lookup never adds or removes rows, so the count at the end is the
    // count at the start; it is posted however the run ends.
    const qsizetype rowCount = SLList->size();
    const auto done = qScopeGuard(
        [this, rowCount]() { platform::PostMessage(_Phandle, platform::WM_PROGRESS, 3, rowCount); });
    Run();
}

void TSearchData::Run()
{
    if (!FileList->objdata)
        FileList->objdata = std::make_unique<TResultHash>();
    TResultHash& results = *FileList->objdata;
    QStringList& rows = *SLList;
    const qsizetype count = rows.size();
    results.Reserve(results.Count() + count);
    platform::PostMessage(_Phandle, platform::WM_PROGRESS, 1, count);

    qsizetype a = -1; // the number column
    qsizetype b = 0;  // the last non-empty cell of the first data row
    for (qsizetype i = 1; i < count; ++i) {
        if (Terminated())
            return;
        SplitCellViews(std::as_const(rows)[i], SLCol);
        if (i == 1) {
            b = std::max<qsizetype>(LastFilledCellView(SLCol), 0);
            a = FindNumberCell(SLCol);
            FileList->iMobCol = int(a + 1);
            if (a < 0)
                return;
        }
        if (SLCol.size() <= a)
            continue;

        const QStringView number = TrimBlanks(SLCol[a]);
        if (const TAreaInfo* segment = _objarea->Value(SegmentKeyOf(number))) {
            auto result = std::make_unique<TGetData>();
            result->mob = number.toString();
            result->pro = segment->proi;
            result->city = segment->city;
            result->card = segment->card;
            result->YYS = CarrierOf(number);
            const QString* texts[4] = {&result->pro, &result->city, &result->YYS, &result->card};
            if (SLCol.size() > b + 4) {
                // The row already reaches past the four result cells: they
                // are overwritten and the cells after them stay.
                QString row;
                row.reserve(rows[i].size() + 64);
                for (qsizetype k = 0; k < SLCol.size(); ++k) {
                    if (k > b && k <= b + 4)
                        row += *texts[k - b - 1];
                    else
                        row += SLCol[k];
                    row += u'\t';
                }
                rows[i] = std::move(row);
            } else {
                QString& row = rows[i];
                for (const QString* text : texts) {
                    row += u'\t';
                    row += *text;
                }
            }
            const QString key = result->mob;
            results.Add(key, std::move(result));
            ++m_found;
        } else if (!number.isEmpty()) {
            ++m_notFound;
        }
        if (i % ProgressStep == 0)
            platform::PostMessage(_Phandle, platform::WM_PROGRESS, 2, i);
    }
}
