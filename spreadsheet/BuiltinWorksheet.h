#pragma once

#include "spreadsheet/SheetEditor.h"
#include "spreadsheet/Worksheet.h"

#include <memory>
#include <optional>
#include <string>

namespace spreadsheet
{

class BuiltinApplication;
class BuiltinWorkbook;

class BuiltinWorksheet final : public Worksheet, private SheetRows, private SheetRow
{
public:
    BuiltinWorksheet(BuiltinApplication& application, BuiltinWorkbook& workbook, int index);

    void SaveAs(const QString& textPath, int format) override;
    void Activate() override;
    SheetRows& Rows() override { return *this; }
    QString cellValue(int row, int column) override;
    void setCellValue(int row, int column, const QString& text) override;

    void deleteRows(std::uint32_t first, std::uint32_t last);
    int index() const { return m_index; }
    // Nullptr while the sheet has not been loaded; the cells otherwise.
    const SheetEditor* loadedEditor() const { return m_editor.get(); }
    // Frees the loaded cells (the workbook is closed).
    void release() { m_editor.reset(); }
    // The loaded cells, handed over; the sheet is released.
    SheetData takeLoadedData();

private:
    // item() hands out this object for the range it parsed; it stays valid
    // until the next item() call.
    SheetRow& item(const QString& reference) override;
    void Select() override;

    SheetEditor& editor();
    void checkCell(int row, int column) const;
    [[noreturn]] void fail(const QString& what) const;

    BuiltinApplication& m_application;
    BuiltinWorkbook& m_workbook;
    int m_index;
    std::unique_ptr<SheetEditor> m_editor;
    std::uint32_t m_itemFirst = 0;
    std::uint32_t m_itemLast = 0;
    std::string m_text; // a cell's text as UTF-8, kept across calls
};

} // namespace spreadsheet
