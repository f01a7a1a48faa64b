/*
 * Implements the office application and, privately on the same object, its workbook list and row
 * selection, all over one OfficeConnection. It owns every opened workbook; the active workbook and
 * selected sheet are plain pointers into them, cleared by forgetWorkbook() and Quit(). Open() must
 * come before WorkSheets(), and select() before Delete().
 */
#include "spreadsheet/office/OfficeApplication.h"

#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/office/OfficeConnection.h"
#include "spreadsheet/office/OfficeWorkbook.h"
#include "spreadsheet/office/OfficeWorksheet.h"

#include <algorithm>

namespace spreadsheet
{

OfficeApplication::OfficeApplication(const OfficeSettings& settings)
    : m_connection(std::make_unique<OfficeConnection>(settings))
{
}

OfficeApplication::~OfficeApplication()
{
    try {
        // Quit() can throw while closing workbooks or ending the office; a destructor must not let
        // that out.
        Quit();
    } catch (...) {
        // The office is ended by its process either way.
    }
}

QString OfficeApplication::name() const
{
    return QStringLiteral("LibreOffice Calc");
}

OfficeConnection& OfficeApplication::connection()
{
    // Null only after Quit(), which resets the connection.
    if (!m_connection)
        throw SpreadsheetError(QStringLiteral("LibreOffice Calc has been quit"));
    return *m_connection;
}

long long OfficeApplication::officeProcessId() const
{
    return m_connection ? m_connection->processId() : 0;
}

Workbook& OfficeApplication::Open(const QString& path)
{
    auto workbook = std::make_unique<OfficeWorkbook>(*this, path);
    // The new workbook is the active one, with no rows selected.
    m_activeWorkbook = workbook.get();
    m_selectedSheet = nullptr;
    // The vector owns the workbook; the active pointer stays valid until Quit() clears the vector.
    m_workbooks.push_back(std::move(workbook));
    return *m_activeWorkbook;
}

Worksheet& OfficeApplication::WorkSheets(int n)
{
    if (!m_activeWorkbook)
        throw SpreadsheetError(QStringLiteral("no workbook is open"));
    return m_activeWorkbook->worksheet(n);
}

void OfficeApplication::select(OfficeWorksheet* sheet, int firstRow, int lastRow)
{
    m_selectedSheet = sheet;
    m_selectedFirst = firstRow;
    m_selectedLast = lastRow;
}

void OfficeApplication::Delete()
{
    if (!m_selectedSheet)
        throw SpreadsheetError(QStringLiteral("nothing is selected"));
    // As after deleting rows by hand, the selection stays on the same rows.
    m_selectedSheet->deleteRows(m_selectedFirst, m_selectedLast);
}

void OfficeApplication::forgetWorkbook(OfficeWorkbook* workbook)
{
    if (m_activeWorkbook == workbook)
        m_activeWorkbook = nullptr;
    // A selection on any sheet of the forgotten workbook is dropped too, so Delete() then throws
    // instead of reaching it.
    if (m_selectedSheet && &m_selectedSheet->workbook() == workbook)
        m_selectedSheet = nullptr;
}

void OfficeApplication::Quit()
{
    for (auto& workbook : m_workbooks)
        workbook->Close();
    m_workbooks.clear();
    m_activeWorkbook = nullptr;
    m_selectedSheet = nullptr;
    // A second call, such as the destructor's after an explicit Quit(), finds no connection and no
    // workbooks and does nothing.
    if (m_connection) {
        m_connection->shutdown();
        m_connection.reset();
    }
}

} // namespace spreadsheet
