/*
 * Implements the built-in engine's application object. It owns every workbook it opens and tracks
 * which workbook, sheet and row range are current. Open makes the new workbook active and clears
 * the active sheet, and WorkSheets reads from the active workbook. Worksheets call select and
 * activate to record a row range or a sheet, and Delete applies the recorded range. Workbooks call
 * forgetWorkbook as they close so that stale pointers are dropped, and Quit destroys all
 * workbooks.
 */
#include "spreadsheet/BuiltinApplication.h"

#include "spreadsheet/BuiltinWorkbook.h"
#include "spreadsheet/BuiltinWorksheet.h"
#include "spreadsheet/SpreadsheetError.h"

#include <algorithm>

namespace spreadsheet
{

BuiltinApplication::BuiltinApplication() = default;
BuiltinApplication::~BuiltinApplication() = default;

QString BuiltinApplication::name() const
{
    return QStringLiteral("built-in spreadsheet engine");
}

Workbook& BuiltinApplication::Open(const QString& path)
{
    // The workbook is built before any state changes, so a constructor that throws leaves the
    // active workbook and sheet as they were.
    auto workbook = std::make_unique<BuiltinWorkbook>(*this, path);
    m_activeWorkbook = workbook.get();
    m_activeSheet = nullptr;
    m_workbooks.push_back(std::move(workbook));
    return *m_activeWorkbook;
}

Worksheet& BuiltinApplication::WorkSheets(int n)
{
    if (!m_activeWorkbook)
        throw SpreadsheetError(QStringLiteral("no workbook is open"));
    return m_activeWorkbook->worksheet(n);
}

void BuiltinApplication::select(BuiltinWorksheet* sheet, std::uint32_t firstRow, std::uint32_t lastRow)
{
    m_selectedSheet = sheet;
    m_selectedFirst = firstRow;
    m_selectedLast = lastRow;
}

void BuiltinApplication::Delete()
{
    if (!m_selectedSheet)
        throw SpreadsheetError(QStringLiteral("nothing is selected"));
    m_selectedSheet->deleteRows(m_selectedFirst, m_selectedLast);
    // As after deleting rows by hand, the selection stays on the same row numbers.
}

void BuiltinApplication::forgetWorkbook(BuiltinWorkbook* workbook)
{
    if (m_activeWorkbook == workbook) {
        m_activeWorkbook = nullptr;
        m_activeSheet = nullptr;
    }
    if (m_selectedSheet && m_selectedSheet->loadedEditor() == nullptr)
        m_selectedSheet = nullptr;
}

void BuiltinApplication::Quit()
{
    m_selectedSheet = nullptr;
    m_activeSheet = nullptr;
    m_activeWorkbook = nullptr;
    m_workbooks.clear();
}

} // namespace spreadsheet
