#pragma once

#include "spreadsheet/Application.h"
#include "spreadsheet/office/OfficeSettings.h"

#include <memory>
#include <vector>

namespace spreadsheet
{

class OfficeConnection;
class OfficeWorkbook;
class OfficeWorksheet;

// LibreOffice Calc, headless, as the second spreadsheet application: it
// reads what the built-in engine cannot and writes .xls. Each object runs an
// office of its own, from construction to Quit(). Cell writes and row
// deletions are queued and sent as blocks before anything is saved.
class OfficeApplication final : public Application, private Workbooks, private SheetSelection
{
public:
    // Starts the office. Throws SpreadsheetError, naming what is missing
    // when it is not installed.
    explicit OfficeApplication(const OfficeSettings& settings = OfficeSettings::defaults());
    ~OfficeApplication() override;

    QString name() const override;
    Workbooks& WorkBooks() override { return *this; }
    Worksheet& WorkSheets(int n) override;
    SheetSelection& Selection() override { return *this; }
    void Quit() override;

    // The office's process, 0 once it has been quit.
    long long officeProcessId() const;

    // Used by the application's own objects.
    OfficeConnection& connection();
    void select(OfficeWorksheet* sheet, int firstRow, int lastRow);
    void forgetWorkbook(OfficeWorkbook* workbook);

private:
    Workbook& Open(const QString& path) override;
    void Delete() override;

    std::unique_ptr<OfficeConnection> m_connection;
    std::vector<std::unique_ptr<OfficeWorkbook>> m_workbooks;
    OfficeWorkbook* m_activeWorkbook = nullptr;
    OfficeWorksheet* m_selectedSheet = nullptr;
    int m_selectedFirst = 0;
    int m_selectedLast = 0;
};

} // namespace spreadsheet
