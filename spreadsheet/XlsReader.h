#pragma once

#include "spreadsheet/SheetData.h"

#include <QString>
#include <QStringList>

namespace spreadsheet
{

// A BIFF (.xls) workbook read through FreeXL: BIFF8 and the older BIFF2-5.
// FreeXL gives numbers without their number format, except dates and times,
// which it gives as ISO text; those are what the cells show here.
class XlsWorkbook
{
public:
    explicit XlsWorkbook(const QString& path);
    ~XlsWorkbook();
    XlsWorkbook(const XlsWorkbook&) = delete;
    XlsWorkbook& operator=(const XlsWorkbook&) = delete;

    int sheetCount() const { return m_sheetCount; }
    // sheet is 0-based.
    SheetData readSheet(int sheet);

private:
    [[noreturn]] void fail(const QString& what) const;

    QString m_path;
    const void* m_handle = nullptr;
    int m_sheetCount = 0;
};

} // namespace spreadsheet
