// The file list and the result pages: the list's drawing and clicks, the end
// of an import, the page display with its columns and paging links.
#include "app/FileListItem.h"
#include "app/Tfmmain.h"

#include "sheets/ExeclOpr.h"
#include "sheets/RowList.h"
#include "shell/Global.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScopeGuard>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <algorithm>

namespace
{

const QString kResultTitles[] = {QStringLiteral("归属地省份"), QStringLiteral("归属地城市"),
                                 QStringLiteral("运营商"), QStringLiteral("卡类型")};

constexpr int kColumnWidth = 100;

} // namespace

TFileList* Tfmmain::FileOf(const QTreeWidgetItem* item)
{
    // Returns the record that TFileListItem keeps for the item.
    return TFileListItem::recordOf(item);
}

TFileList* Tfmmain::SelectedFile() const
{
    const QList<QTreeWidgetItem*> selected = ListFile->selectedItems();
    // Returns null when nothing is selected, so callers must check the result.
    return selected.isEmpty() ? nullptr : FileOf(selected.first());
}

// Matches the rows by address, not by content, so two files with identical rows are still told
// apart. Returns null for null rows or when no listed file owns them.
TFileList* Tfmmain::FileOfRows(const QStringList* rows) const
{
    if (!rows)
        return nullptr;
    for (int i = 0; i < ListFile->topLevelItemCount(); ++i) {
        TFileList* file = FileOf(ListFile->topLevelItem(i));
        if (file && &file->SLData == rows)
            return file;
    }
    return nullptr;
}

QTreeWidgetItem* Tfmmain::AppendFileEntry(std::unique_ptr<TFileList> record)
{
    // The record is moved into the item, so the list entry and its file record stay together.
    auto* item = new TFileListItem(std::move(record));
    ListFile->addTopLevelItem(item);
    return item;
}

bool Tfmmain::RefuseBusyFile(const TFileList* file)
{
    // Returns true only for a busy file, after a message telling loading apart from other
    // processing; callers stop on true.
    if (!file || !file->Busy())
        return false;
    ShowMsg(file->Loading() ? QStringLiteral("文件正在加载，请稍后...")
                            : QStringLiteral("文件正在处理，请稍后..."),
            QStringLiteral("提示"), 1);
    return true;
}

void Tfmmain::ListFileAdvancedCustomDrawItem(const QTreeWidgetItem* item, QStyleOptionViewItem& option) const
{
    const TFileList* file = FileOf(item);
    if (!file)
        return;
    option.font = ListFile->font();
    // Files with stat 1 are drawn in green. FileLoaded sets stat back to 0.
    if (file->stat == 1)
        option.palette.setColor(QPalette::Text, QColor(0, 128, 0));
}

void Tfmmain::ListFileClick()
{
    TFileList* file = SelectedFile();
    if (!file || RefuseBusyFile(file))
        return;
    ShowPage(file->SLData, 1);
}

void Tfmmain::FileLoaded(TExeclOpr& reader)
{
    // The count and the banner are settled however the steps before end.
    const auto batchStep = qScopeGuard([this]() {
        // iwithing counts files still importing and is clamped at 0. The banner hides only when
        // the count ends, and only if no more files are being added.
        --iwithing;
        if (iwithing <= 0) {
            iwithing = 0;
            if (!m_addingFiles)
                ShowLoading(false);
        }
    });
    // The record is the one whose rows the reader filled, so files of the
    // same name keep their own state.
    TFileList* file = FileOfRows(reader.SLList);
    if (!file)
        return;
    file->stat = 0;
    file->SheetPage = reader.SheetPage;
    ShowPage(file->SLData, 1);
    // iCol is read after ShowPage, because page 1's header step sets iCurCol. Example: a last
    // filled column at index 2 gives iCol 3.
    file->iCol = iCurCol + 1;
}

void Tfmmain::ShowPage(QStringList& rows, int page)
{
    SLData = &rows;
    iCurPage = page;
    // A newer ShowPage that runs during the processEvents call below raises the serial, which
    // makes this older call stop.
    const quint64 serial = ++m_pageSerial;
    listdata->clear();
    if (rows.isEmpty())
        return;

    listdata->setUpdatesEnabled(false);
    QStringList cells;
    QList<QTreeWidgetItem*> items;
    // Deletes only the items not yet handed to the table, which happens on an early return, and
    // turns painting back on. After addTopLevelItems the list is empty, so nothing is deleted.
    const auto resume = qScopeGuard([this, &items]() {
        qDeleteAll(items);
        listdata->setUpdatesEnabled(true);
    });
    bool hasTitles = false;

    // Row indices of the page. If PageRows were 100, page 2 covers rows 100 to 199, and last is
    // cut to the final row. A page below 1 starts as page 1.
    const qsizetype first = qsizetype(std::max(page, 1) - 1) * PageRows;
    const qsizetype last = std::min(qsizetype(page) * PageRows - 1, rows.size() - 1);
    for (qsizetype i = first; i <= last; ++i) {
        // Row 0 is the header and is never shown as data; blank rows are skipped too.
        if (i == 0 || IsBlankRow(rows[i]))
            continue;
        if (i == 1) {
            // Header step: the columns come from the header and the first
            // data row, and the header row gets the result titles once.
            SplitCells(rows[1], cells);
            // Both columns end at the index of the last non-empty cell of the first data row. For
            // example, cells a, empty, x give 2.
            for (qsizetype k = 0; k < cells.size(); ++k) {
                if (!cells[k].isEmpty()) {
                    iCurCol = int(k);
                    idataCol = int(k);
                }
            }
            hasTitles = rows[0].contains(kResultTitles[0]);
            QStringList header = SplitCells(rows[0]);
            // iCurCol moves right if the header has a filled cell beyond the data.
            for (qsizetype k = 0; k < header.size(); ++k) {
                if (!header[k].isEmpty() && k > iCurCol)
                    iCurCol = int(k);
            }
            // The columns are built before the titles are written into row 0, and hasTitles tells
            // BuildColumns whether it must add them itself.
            BuildColumns(header, hasTitles);
            if (!hasTitles) {
                // When at least four header cells follow iCurCol, the titles overwrite them.
                // Example: iCurCol 2 with 7 cells writes cells 3 to 6. Otherwise the titles are
                // appended, tab-separated.
                if (header.size() >= qsizetype(iCurCol) + 5) {
                    for (int t = 0; t < 4; ++t)
                        header[iCurCol + 1 + t] = kResultTitles[t];
                    rows[0] = JoinCells(header);
                } else {
                    for (const QString& title : kResultTitles)
                        rows[0] += u'\t' + title;
                }
            }
            // Paint and timers go on; clicks wait, so no file can be removed
            // under this loop.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (serial != m_pageSerial)
                return;
        }
        SplitCells(rows[i], cells);
        // Rows with fewer cells than idataCol are left out. Example: idataCol 2 with 5 cells fills
        // columns 0 to 2.
        if (cells.size() < idataCol)
            continue;
        auto* item = new QTreeWidgetItem;
        item->setText(0, cells[0]);
        const qsizetype subItems = std::min(qsizetype(idataCol), cells.size() - 1);
        for (qsizetype k = 1; k <= subItems; ++k)
            item->setText(int(k), cells[k]);
        items.append(item);
    }
    // All items are added in one call while painting is off.
    listdata->addTopLevelItems(items);
    items.clear();
    UpdatePageLabel();
}

// Captions are header cells 0 to iCurCol, stopping early at an empty last cell. value() gives an
// empty caption past the end. The result titles are added when the header lacks them. Setting the
// column count to 0 first drops the old columns.
void Tfmmain::BuildColumns(const QStringList& header, bool hasTitles)
{
    QStringList captions;
    for (int k = 0; k <= iCurCol; ++k) {
        if (k == header.size() - 1 && header[k].isEmpty())
            break;
        captions << header.value(k);
    }
    if (!hasTitles) {
        for (const QString& title : kResultTitles)
            captions << title;
    }
    listdata->header()->setUpdatesEnabled(false);
    listdata->setColumnCount(0);
    listdata->setColumnCount(int(captions.size()));
    listdata->setHeaderLabels(captions);
    for (int k = 0; k < captions.size(); ++k)
        listdata->setColumnWidth(k, kColumnWidth);
    listdata->header()->setUpdatesEnabled(true);
}

void Tfmmain::UpdatePageLabel()
{
    const qsizetype n = SLData ? SLData->size() : 0;
    // Ceiling division over all rows, header included. Example: 250 rows with PageRows 100 gives 3
    // pages.
    iSumPage = int(n / PageRows + (n % PageRows != 0 ? 1 : 0));
    lblfirst->setEnabled(iCurPage != 1);
    lblpre->setEnabled(iCurPage != 1);
    lblnext->setEnabled(iCurPage != iSumPage);
    lbllast->setEnabled(iCurPage != iSumPage);
    lblsumpage->setText(QStringLiteral("页数 %1/%2 共%3条记录").arg(iCurPage).arg(iSumPage).arg(n));
}

void Tfmmain::lblfirstClick(QLabel* label)
{
    // Refuses to page while the shown file is busy. Moves are kept within 1 to iSumPage, and an
    // unknown tag does nothing.
    if (!SLData || !label || RefuseBusyFile(FileOfRows(SLData)))
        return;
    switch (label->property("tag").toInt()) {
    case 0:
        iCurPage = 1;
        break;
    case 1:
        iCurPage = std::max(iCurPage - 1, 1);
        break;
    case 2:
        iCurPage = std::min(iCurPage + 1, iSumPage);
        break;
    case 3:
        iCurPage = iSumPage;
        break;
    default:
        return;
    }
    ShowPage(*SLData, iCurPage);
}

void Tfmmain::ClearFileList()
{
    // The pointer to the shown rows is dropped before the records it points into are deleted with
    // their items below.
    if (FileOfRows(SLData)) {
        SLData = nullptr;
        listdata->clear();
    }
    for (int i = ListFile->topLevelItemCount() - 1; i >= 0; --i)
        delete ListFile->takeTopLevelItem(i);
    ListFile->clear();
}
