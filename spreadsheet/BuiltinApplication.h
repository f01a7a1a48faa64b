/*
 * Declares the built-in engine, which is its own Workbooks and SheetSelection through private
 * inheritance. WorkBooks() and Selection() therefore return the object itself, and Open and Delete
 * are reachable only through those interfaces. The engine owns its workbooks through m_workbooks.
 * The active and selected pointers own nothing, and forgetWorkbook and Quit clear them.
 */
#pragma once

#include "spreadsheet/Application.h"

#include <memory>
#include <vector>

namespace spreadsheet
{

class BuiltinWorkbook;
class BuiltinWorksheet;

// The built-in engine: reads .xlsx/.xlsm and .xls, rewrites .xlsx/.xlsm.
class BuiltinApplication final : public Application, private Workbooks, private SheetSelection
{
public:
    BuiltinApplication();
    ~BuiltinApplication() override;

    QString name() const override;
    Workbooks& WorkBooks() override { return *this; }
    Worksheet& WorkSheets(int n) override;
    SheetSelection& Selection() override { return *this; }
    void Quit() override;

    // Used by the engine's own objects.
    void select(BuiltinWorksheet* sheet, std::uint32_t firstRow, std::uint32_t lastRow);
    void activate(BuiltinWorksheet* sheet) { m_activeSheet = sheet; }
    void forgetWorkbook(BuiltinWorkbook* workbook);

private:
    Workbook& Open(const QString& path) override;
    void Delete() override;

    std::vector<std::unique_ptr<BuiltinWorkbook>> m_workbooks;
    BuiltinWorkbook* m_activeWorkbook = nullptr;
    BuiltinWorksheet* m_activeSheet = nullptr;
    BuiltinWorksheet* m_selectedSheet = nullptr;
    std::uint32_t m_selectedFirst = 0;
    std::uint32_t m_selectedLast = 0;
};

} // namespace spreadsheet
