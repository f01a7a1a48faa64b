/*
 * Presents one sheet of an OfficeWorkbook to the generic worksheet interface. Reads use a copy of
 * the whole sheet, parsed from one text export. Writes and row deletions are queued in
 * SheetChanges and only sent to the office by flush(). flush() removes rows first, bottom-up, then
 * writes rectangular blocks while the document's controllers and actions are locked, and
 * afterwards drops the queue and the copy. item() and Select() record a row range and hand it to
 * the application, and every entry point first checks that the workbook is still open.
 */
#include "spreadsheet/office/OfficeWorksheet.h"

#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/office/OfficeApplication.h"
#include "spreadsheet/office/OfficeText.h"
#include "spreadsheet/office/OfficeWorkbook.h"
#include "spreadsheet/office/Uno.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/XActionLockable.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableRows.hpp>

#include <QElapsedTimer>

namespace spreadsheet
{

using namespace com::sun::star;

namespace
{

// These limits bound the cells checkCell accepts and the rows that deleteRows and item accept.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
// Large enough that a whole export goes in a few calls, small enough that
// one call does not hold the sheet's texts twice over.
constexpr int kMaxCellsPerCall = 65536;

// The lock is taken in the constructor and released in reverse order in the destructor. Errors are
// swallowed there because the destructor can run while a failed flush is already unwinding.
class ControllersLock
{
public:
    explicit ControllersLock(const uno::Reference<sheet::XSpreadsheetDocument>& document)
        : m_model(document, uno::UNO_QUERY_THROW), m_lockable(document, uno::UNO_QUERY_THROW)
    {
        m_model->lockControllers();
        m_lockable->addActionLock();
    }
    ~ControllersLock()
    {
        try {
            m_lockable->removeActionLock();
            m_model->unlockControllers();
        } catch (const uno::Exception&) {
            // The office is gone; whatever fails next says so.
        }
    }
    // Copying is forbidden so the locks can never be released twice.
    ControllersLock(const ControllersLock&) = delete;
    ControllersLock& operator=(const ControllersLock&) = delete;

private:
    uno::Reference<frame::XModel> m_model;
    uno::Reference<document::XActionLockable> m_lockable;
};

} // namespace

OfficeWorksheet::OfficeWorksheet(OfficeApplication& application, OfficeWorkbook& workbook, int index)
    : m_application(application), m_workbook(workbook), m_index(index)
{
}

void OfficeWorksheet::fail(const QString& what) const
{
    throw SpreadsheetError(
        fileMessage(m_workbook.path(), QStringLiteral("worksheet %1: %2").arg(m_index + 1).arg(what)));
}

// The sheet reference is looked up by m_index on first use and cached; release() clears the cache.
uno::Reference<sheet::XSpreadsheet> OfficeWorksheet::sheet()
{
    m_workbook.checkOpen();
    if (!m_sheet.is()) {
        const uno::Reference<container::XIndexAccess> sheets(m_workbook.document()->getSheets(),
                                                             uno::UNO_QUERY_THROW);
        m_sheet.set(sheets->getByIndex(m_index), uno::UNO_QUERY_THROW);
    }
    return m_sheet;
}

void OfficeWorksheet::SaveAs(const QString& textPath, int format)
{
    // Only format 42 is accepted. Any other value throws UnsupportedJobError, a separate type,
    // rather than a plain failure.
    if (format != 42)
        throw UnsupportedJobError(
            fileMessage(m_workbook.path(),
                        QStringLiteral("LibreOffice Calc cannot save a worksheet in format %1").arg(format)));
    // Flushing first puts the queued changes into the export. The parsed copy is then kept as
    // m_shown, so later cellValue calls read it without another export.
    flush();
    m_shown = parseOfficeText(m_workbook.exportSheetText(m_index));
    writeUnicodeText(*m_shown, textPath);
}

// Nothing is sent to the office; the call only fails when the workbook is closed.
void OfficeWorksheet::Activate()
{
    m_workbook.checkOpen();
}

void OfficeWorksheet::checkCell(int row, int column) const
{
    // Rows and columns are 1-based and must lie within kMaxRows and kMaxColumns.
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
        fail(QStringLiteral("the cell (row %1, column %2) lies outside the sheet").arg(row).arg(column));
}

QString OfficeWorksheet::cellValue(int row, int column)
{
    checkCell(row, column);
    m_workbook.checkOpen();
    // A queued write wins over the copy; pendingCell maps the row through the queued deletions
    // itself.
    if (const QString* pending = m_changes.pendingCell(row, column))
        return *pending;
    // The office still holds the sheet as at the last flush, which is what
    // the queued changes are counted from.
    if (!m_shown)
        m_shown = parseOfficeText(m_workbook.exportSheetText(m_index));
    // baseRow turns today's row into the copy's row: with rows 3–4 deleted since the flush, row 3
    // reads the copy's row 5. Rows past the copy, or columns past a short row, read as empty.
    const auto base = std::size_t(m_changes.baseRow(row));
    if (base > m_shown->size())
        return QString();
    const QStringList& cells = (*m_shown)[base - 1];
    return column <= cells.size() ? cells[column - 1] : QString();
}

void OfficeWorksheet::setCellValue(int row, int column, const QString& text)
{
    checkCell(row, column);
    m_workbook.checkOpen();
    m_changes.setCell(row, column, text);
}

void OfficeWorksheet::deleteRows(int first, int last)
{
    m_workbook.checkOpen();
    if (first < 1 || last < first || last > kMaxRows)
        fail(QStringLiteral("rows %1 to %2 lie outside the sheet").arg(first).arg(last));
    // first and last count rows as they stand now, after any deletions already queued.
    m_changes.deleteRows(first, last);
}

// With nothing queued, the parsed copy stays valid and is kept.
void OfficeWorksheet::flush(OfficeWorkbook::SaveTimes* times)
{
    if (m_changes.isEmpty())
        return;
    QElapsedTimer timer;
    // lap adds the seconds since the last start or restart to the chosen field, then restarts the
    // timer, so each phase is timed on its own; when times is null it only restarts.
    const auto lap = [&](double OfficeWorkbook::SaveTimes::*field) {
        if (times)
            times->*field += double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
    };
    try {
        timer.start();
        // Nothing is drawn or laid out while the changes go in.
        std::optional<ControllersLock> lock(std::in_place, m_workbook.document());
        const uno::Reference<sheet::XSpreadsheet> target = sheet();
        const uno::Reference<table::XTableRows> rows =
            uno::Reference<table::XColumnRowRange>(target, uno::UNO_QUERY_THROW)->getRows();
        // Ranges come highest first and in flush-time numbering. Removing the lower rows first
        // would shift the higher ones; this order leaves them where they were. removeByIndex is
        // 0-based, hence the -1.
        for (const SheetChanges::RowRange& range : m_changes.deletionsBottomUp())
            rows->removeByIndex(range.first - 1, range.count);
        lap(&OfficeWorkbook::SaveTimes::deletions);
        // Blocks are numbered as rows stand after the deletions, so they must go in afterwards.
        for (const SheetChanges::Block& block : m_changes.writeBlocks(kMaxCellsPerCall)) {
            const int height = block.rows();
            // block.cells is row-major, block.columns wide. Each office row gets that many Anys,
            // each holding a string.
            uno::Sequence<uno::Sequence<uno::Any>> data(height);
            uno::Sequence<uno::Any>* rowData = data.getArray();
            for (int r = 0; r < height; ++r) {
                rowData[r].realloc(block.columns);
                uno::Any* cells = rowData[r].getArray();
                for (int c = 0; c < block.columns; ++c)
                    cells[c] <<= unoutil::toOUString(block.cells[std::size_t(r * block.columns + c)]);
            }
            // The arguments are the 0-based left, top, right and bottom, inclusive. A block at row
            // 5, column 2, two wide and three high becomes (1, 4, 2, 6).
            const uno::Reference<table::XCellRange> range = target->getCellRangeByPosition(
                block.firstColumn - 1, block.firstRow - 1, block.firstColumn + block.columns - 2,
                block.firstRow + height - 2);
            uno::Reference<sheet::XCellRangeData>(range, uno::UNO_QUERY_THROW)->setDataArray(data);
        }
        // What the office put off until the lock ends counts with the writes.
        lock.reset();
        lap(&OfficeWorkbook::SaveTimes::writes);
    } catch (const uno::Exception& e) {
        // fail throws, so the queue and the copy are cleared only after every change went in.
        fail(QStringLiteral("LibreOffice Calc cannot take the changes (%1)").arg(unoutil::describe(e)));
    }
    // The office now holds the changes, so the next read exports afresh.
    m_changes.clear();
    m_shown.reset();
}

// Queued changes are dropped unsent.
void OfficeWorksheet::release()
{
    m_sheet.clear();
    m_changes.clear();
    m_shown.reset();
}

SheetRow& OfficeWorksheet::item(const QString& reference)
{
    // Only "first:last" is accepted, with spaces around either number allowed: " 3 : 7 " gives 3
    // and 7. "3" or "A1:B2" is rejected, because the ok flags stay false or toInt fails.
    const auto parts = reference.split(QLatin1Char(':'));
    bool okFirst = false;
    bool okLast = false;
    const int first = parts.size() == 2 ? parts[0].trimmed().toInt(&okFirst) : 0;
    const int last = parts.size() == 2 ? parts[1].trimmed().toInt(&okLast) : 0;
    if (!okFirst || !okLast || first < 1 || last < first || last > kMaxRows)
        fail(QStringLiteral("\"%1\" is not a row range").arg(reference));
    // The SheetRow returned is this sheet, so its Select uses the range just stored.
    m_itemFirst = first;
    m_itemLast = last;
    return *this;
}

void OfficeWorksheet::Select()
{
    m_workbook.checkOpen();
    // The office is not touched here; the application receives the sheet and the range.
    m_application.select(this, m_itemFirst, m_itemLast);
}

} // namespace spreadsheet
