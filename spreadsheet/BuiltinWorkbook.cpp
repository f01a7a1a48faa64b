/*
 * Opens one workbook file for the built-in engine and picks a reader from the file's first bytes:
 * XlsWorkbook for compound files, WorkbookPackage for zip files. Worksheet objects are made
 * lazily, one slot per sheet, and they get their cells through loadSheet, which first asks for
 * cells kept from an earlier opening of the same file. Saveas writes the package out again with
 * the edited sheets' cells. Close releases every sheet, keeps unedited cells for reuse when that
 * is enabled, and tells the application to forget the workbook.
 */
#include "spreadsheet/BuiltinWorkbook.h"

#include "spreadsheet/BuiltinApplication.h"
#include "spreadsheet/BuiltinWorksheet.h"
#include "spreadsheet/FileKind.h"
#include "spreadsheet/PackageSaver.h"
#include "spreadsheet/SheetReader.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/WorkbookPackage.h"
#include "spreadsheet/XlsReader.h"

#include <QFileInfo>

namespace spreadsheet
{

BuiltinWorkbook::BuiltinWorkbook(BuiltinApplication& application, const QString& path)
    : m_application(application), m_path(path)
{
    if (!QFileInfo(path).isFile())
        throw SpreadsheetError(fileMessage(path, QStringLiteral("the file does not exist")));
    // The stamp is taken before the file is read, so cells kept at Close are tied to the file as
    // it was when it was opened.
    if (sheetReuseEnabled())
        m_stamp = stampFile(path);
    switch (detectFileKind(path)) {
    case FileKind::Empty:
        throw SpreadsheetError(fileMessage(path, QStringLiteral("the file is empty")));
    case FileKind::EncryptedOoxml:
        throw SpreadsheetError(fileMessage(path, QStringLiteral("the workbook is protected by a password")));
    case FileKind::Text: {
        const QString message = fileMessage(
            path, QStringLiteral("the file holds text (such as an HTML table or CSV), not a workbook"));
        // HTML tables and XML spreadsheets are commonly saved under an .xls
        // name, and other spreadsheet programs open them; let one try.
        if (QFileInfo(path).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0)
            throw UnsupportedJobError(message);
        throw SpreadsheetError(message);
    }
    case FileKind::Unknown:
        throw SpreadsheetError(
            fileMessage(path, QStringLiteral("the file is not a workbook of a known kind")));
    case FileKind::Compound:
        m_xls = std::make_unique<XlsWorkbook>(path);
        break;
    case FileKind::Zip:
        m_package = std::make_unique<WorkbookPackage>(path);
        break;
    }
    // Every slot starts empty and worksheet() fills it on first use; exactly one of m_xls and
    // m_package is set by now, which sheetCount relies on.
    m_sheets.resize(std::size_t(sheetCount()));
}

BuiltinWorkbook::~BuiltinWorkbook() = default;

void BuiltinWorkbook::checkOpen() const
{
    if (m_closed)
        throw SpreadsheetError(fileMessage(m_path, QStringLiteral("the workbook is closed")));
}

int BuiltinWorkbook::sheetCount() const
{
    return m_xls ? m_xls->sheetCount() : int(m_package->worksheets().size());
}

BuiltinWorksheet& BuiltinWorkbook::worksheet(int n)
{
    checkOpen();
    if (n < 1 || n > sheetCount())
        throw SpreadsheetError(fileMessage(
            m_path,
            QStringLiteral("there is no worksheet %1 (the workbook has %2)").arg(n).arg(sheetCount())));
    // n is 1-based and the slots are 0-based: worksheet 3 lives in slot 2.
    auto& sheet = m_sheets[std::size_t(n - 1)];
    if (!sheet)
        sheet = std::make_unique<BuiltinWorksheet>(m_application, *this, n - 1);
    return *sheet;
}

SheetData BuiltinWorkbook::loadSheet(int index)
{
    checkOpen();
    if (std::optional<SheetData> kept = takeKeptSheet(m_path, index))
        return std::move(*kept);
    if (m_xls)
        return m_xls->readSheet(index);
    return readSheet(*m_package, m_package->worksheets()[std::size_t(index)]);
}

void BuiltinWorkbook::Saveas(const QString& path)
{
    checkOpen();
    // An .xls name must hold an .xls workbook, which only another
    // application can write.
    if (m_xls || QFileInfo(path).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0)
        throw UnsupportedJobError(
            fileMessage(m_path, QStringLiteral("the built-in engine cannot write .xls workbooks")));
    // Only sheets that were loaded and hold edits are passed on, each with the package part it was
    // read from; unloaded or unchanged sheets add nothing to the list.
    std::vector<EditedSheet> edited;
    for (const auto& sheet : m_sheets)
        if (sheet && sheet->loadedEditor() && sheet->loadedEditor()->hasEdits())
            edited.push_back(
                {m_package->worksheets()[std::size_t(sheet->index())].part, sheet->loadedEditor()});
    savePackage(*m_package, edited, path);
}

void BuiltinWorkbook::Close()
{
    // A second Close does nothing, so the application is told to forget this workbook only once.
    if (m_closed)
        return;
    m_closed = true;
    for (auto& sheet : m_sheets) {
        if (!sheet)
            continue;
        // Unedited cells are still what the file holds: the next opening
        // of the same file may take them rather than read it again.
        if (sheetReuseEnabled() && sheet->loadedEditor() && !sheet->loadedEditor()->hasEdits())
            keepSheet(m_stamp, sheet->index(), sheet->takeLoadedData());
        // After takeLoadedData the editor is already gone; release leaves the sheet unloaded
        // either way, so loadedEditor returns nullptr for every sheet of a closed workbook.
        sheet->release();
    }
    m_application.forgetWorkbook(this);
}

} // namespace spreadsheet
