#pragma once

#include "spreadsheet/Worksheet.h"
#include "spreadsheet/office/OfficeWorkbook.h"
#include "spreadsheet/office/SheetChanges.h"

#include <com/sun/star/sheet/XSpreadsheet.hpp>

#include <QStringList>

#include <optional>
#include <vector>

namespace spreadsheet
{

class OfficeApplication;

class OfficeWorksheet final : public Worksheet, private SheetRows, private SheetRow
{
public:
    OfficeWorksheet(OfficeApplication& application, OfficeWorkbook& workbook, int index);

    void SaveAs(const QString& textPath, int format) override;
    void Activate() override;
    SheetRows& Rows() override { return *this; }
    // What the cell shows, as in the text the sheet is saved as; the sheet
    // is read once, in one call, and later reads come from that copy.
    QString cellValue(int row, int column) override;
    void setCellValue(int row, int column, const QString& text) override;

    OfficeWorkbook& workbook() const { return m_workbook; }
    void deleteRows(int first, int last);
    // Sends the queued writes and deletions to the office, adding the time
    // each took to times when given.
    void flush(OfficeWorkbook::SaveTimes* times = nullptr);
    // Drops what the sheet holds of a workbook that was closed.
    void release();

private:
    SheetRow& item(const QString& reference) override;
    void Select() override;

    com::sun::star::uno::Reference<com::sun::star::sheet::XSpreadsheet> sheet();
    void checkCell(int row, int column) const;
    [[noreturn]] void fail(const QString& what) const;

    OfficeApplication& m_application;
    OfficeWorkbook& m_workbook;
    int m_index;
    com::sun::star::uno::Reference<com::sun::star::sheet::XSpreadsheet> m_sheet;
    SheetChanges m_changes;
    // The cells as the office showed them at the last flush.
    std::optional<std::vector<QStringList>> m_shown;
    int m_itemFirst = 0;
    int m_itemLast = 0;
};

} // namespace spreadsheet
