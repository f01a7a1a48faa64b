#pragma once

#include "spreadsheet/SheetData.h"
#include "spreadsheet/SheetReuse.h"
#include "spreadsheet/Workbook.h"

#include <QString>

#include <memory>
#include <vector>

namespace spreadsheet
{

class BuiltinApplication;
class BuiltinWorksheet;
class WorkbookPackage;
class XlsWorkbook;

class BuiltinWorkbook final : public Workbook
{
public:
    // Throws SpreadsheetError (UnsupportedJobError for kinds it cannot read).
    BuiltinWorkbook(BuiltinApplication& application, const QString& path);
    ~BuiltinWorkbook() override;

    void Saveas(const QString& path) override;
    void Close() override;

    const QString& path() const { return m_path; }
    int sheetCount() const;
    // n is 1-based; throws SpreadsheetError for a sheet it does not have.
    BuiltinWorksheet& worksheet(int n);
    bool isXls() const { return m_xls != nullptr; }
    void checkOpen() const;

    // Loads the cells of sheet index (0-based) from the file.
    SheetData loadSheet(int index);

private:
    BuiltinApplication& m_application;
    QString m_path;
    std::unique_ptr<WorkbookPackage> m_package;
    std::unique_ptr<XlsWorkbook> m_xls;
    std::vector<std::unique_ptr<BuiltinWorksheet>> m_sheets;
    FileStamp m_stamp; // the file as it was before reading, when sheets may be kept
    bool m_closed = false;
};

} // namespace spreadsheet
