/*
 * Implements one worksheet of a built-in workbook. Its cells are loaded into a SheetEditor on
 * first access and stay there until the workbook releases them. Cell reads and writes go through
 * that editor after row and column are checked, and changes are refused for .xls workbooks. The
 * sheet is also its own row range: item parses "first:last" into fields, Select hands them to the
 * application, and the application's Delete later calls deleteRows.
 */
#include "spreadsheet/BuiltinWorksheet.h"

#include "spreadsheet/BuiltinApplication.h"
#include "spreadsheet/BuiltinWorkbook.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/TextExport.h"

#include <QStringList>

namespace spreadsheet
{

namespace
{

// QString::toUtf8() into a buffer kept across calls: written cells come by
// the million. Text with surrogates is left to toUtf8, which also decides
// what a lone one becomes.
std::string_view toUtf8(const QString& text, std::string& buffer)
{
    // Each UTF-16 unit below 0x800, or above the surrogate range, becomes one to three bytes:
    // U+00E9 gives 0xC3 0xA9, and U+4E2D gives 0xE4 0xB8 0xAD.
    buffer.clear();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            buffer += char(u);
        } else if (u < 0x800) {
            buffer += char(0xC0 | (u >> 6));
            buffer += char(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // At the first surrogate the whole text is converted again by toUtf8, and the bytes
            // written so far are discarded.
            const QByteArray utf8 = text.toUtf8();
            buffer.assign(utf8.constData(), std::size_t(utf8.size()));
            return buffer;
        } else {
            buffer += char(0xE0 | (u >> 12));
            buffer += char(0x80 | ((u >> 6) & 0x3F));
            buffer += char(0x80 | (u & 0x3F));
        }
    }
    return buffer;
}

} // namespace

BuiltinWorksheet::BuiltinWorksheet(BuiltinApplication& application, BuiltinWorkbook& workbook, int index)
    : m_application(application), m_workbook(workbook), m_index(index)
{
}

void BuiltinWorksheet::fail(const QString& what) const
{
    throw SpreadsheetError(
        fileMessage(m_workbook.path(), QStringLiteral("worksheet %1: %2").arg(m_index + 1).arg(what)));
}

SheetEditor& BuiltinWorksheet::editor()
{
    m_workbook.checkOpen();
    // The first access loads the cells; checkOpen throws first for a closed workbook, so no editor
    // is made after Close.
    if (!m_editor)
        m_editor = std::make_unique<SheetEditor>(m_workbook.loadSheet(m_index));
    return *m_editor;
}

SheetData BuiltinWorksheet::takeLoadedData()
{
    // m_editor is dereferenced without a check, so the sheet must be loaded; Close calls this only
    // after loadedEditor() returned non-null.
    SheetData data = m_editor->takeData();
    m_editor.reset();
    return data;
}

void BuiltinWorksheet::SaveAs(const QString& textPath, int format)
{
    // Only format 42 is handled; any other number raises UnsupportedJobError so that another
    // application can try.
    if (format != 42)
        throw UnsupportedJobError(fileMessage(
            m_workbook.path(),
            QStringLiteral("the built-in engine cannot save a worksheet in format %1").arg(format)));
    saveAsUnicodeText(editor(), textPath);
}

void BuiltinWorksheet::Activate()
{
    m_workbook.checkOpen();
    m_application.activate(this);
}

void BuiltinWorksheet::checkCell(int row, int column) const
{
    // Rows and columns are 1-based, with kMaxRows and kMaxColumns as the largest accepted values,
    // so the uint32 casts in the callers only see positive numbers.
    if (row < 1 || row > int(kMaxRows) || column < 1 || column > int(kMaxColumns))
        fail(QStringLiteral("the cell (row %1, column %2) lies outside the sheet").arg(row).arg(column));
}

QString BuiltinWorksheet::cellValue(int row, int column)
{
    checkCell(row, column);
    m_text.clear();
    editor().appendText(m_text, std::uint32_t(row), std::uint32_t(column));
    return QString::fromUtf8(m_text.data(), qsizetype(m_text.size()));
}

void BuiltinWorksheet::setCellValue(int row, int column, const QString& text)
{
    checkCell(row, column);
    if (m_workbook.isXls())
        throw UnsupportedJobError(fileMessage(
            m_workbook.path(), QStringLiteral("the built-in engine cannot change .xls workbooks")));
    editor().setText(std::uint32_t(row), std::uint32_t(column), toUtf8(text, m_text));
}

void BuiltinWorksheet::deleteRows(std::uint32_t first, std::uint32_t last)
{
    if (m_workbook.isXls())
        throw UnsupportedJobError(fileMessage(
            m_workbook.path(), QStringLiteral("the built-in engine cannot change .xls workbooks")));
    editor().deleteRows(first, last);
}

SheetRow& BuiltinWorksheet::item(const QString& reference)
{
    const auto parts = reference.split(QLatin1Char(':'));
    bool okFirst = false;
    bool okLast = false;
    // Exactly one colon is required: "3:7" gives rows 3 to 7, while "5" or "1:2:3" fail because
    // the ok flags stay false. Spaces around either number are allowed.
    const int first = parts.size() == 2 ? parts[0].trimmed().toInt(&okFirst) : 0;
    const int last = parts.size() == 2 ? parts[1].trimmed().toInt(&okLast) : 0;
    if (!okFirst || !okLast || first < 1 || last < first || last > int(kMaxRows))
        fail(QStringLiteral("\"%1\" is not a row range").arg(reference));
    m_itemFirst = std::uint32_t(first);
    m_itemLast = std::uint32_t(last);
    return *this;
}

void BuiltinWorksheet::Select()
{
    m_workbook.checkOpen();
    // The range stored by the last item() call is the one selected; if item() was never called it
    // is rows 0 to 0.
    m_application.select(this, m_itemFirst, m_itemLast);
}

} // namespace spreadsheet
