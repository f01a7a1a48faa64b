#pragma once

#include "spreadsheet/Workbook.h"

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace spreadsheet
{

class OfficeApplication;
class OfficeWorksheet;

class OfficeWorkbook final : public Workbook
{
public:
    // Where the last Saveas spent its time, in seconds.
    struct SaveTimes {
        double writes = 0;    // the queued cell writes, sent as blocks
        double deletions = 0; // the queued row deletions
        double store = 0;     // the office writing the file
    };

    // Opens path hidden, with macros and links off (the office's profile
    // keeps lock files away from it). The file itself is never written. Throws SpreadsheetError.
    OfficeWorkbook(OfficeApplication& application, const QString& path);
    ~OfficeWorkbook() override;

    // Writes .xls for a path ending in .xls, .xlsx for .xlsx and .xlsm (with
    // its macros) for .xlsm; any other name gets the one of these the
    // workbook was read from, else .xls. The file appears only when complete.
    void Saveas(const QString& path) override;
    void Close() override;

    const QString& path() const { return m_path; }
    int sheetCount() const;
    // n is 1-based; throws SpreadsheetError for a sheet it does not have.
    OfficeWorksheet& worksheet(int n);
    void checkOpen() const;
    const com::sun::star::uno::Reference<com::sun::star::sheet::XSpreadsheetDocument>& document() const
    {
        return m_document;
    }
    // The office's text export of sheet index (0-based), as it wrote it.
    QByteArray exportSheetText(int index);
    // Sends every sheet's queued changes to the office.
    void flush();
    const SaveTimes& lastSaveTimes() const { return m_saveTimes; }

private:
    OfficeApplication& m_application;
    QString m_path;
    QString m_filter; // the office's filter that read the file
    com::sun::star::uno::Reference<com::sun::star::sheet::XSpreadsheetDocument> m_document;
    std::vector<std::unique_ptr<OfficeWorksheet>> m_sheets;
    SaveTimes m_saveTimes;
    bool m_closed = false;
};

} // namespace spreadsheet
