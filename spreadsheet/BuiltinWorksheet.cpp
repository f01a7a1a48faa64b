#include "spreadsheet/BuiltinWorksheet.h"

#include "spreadsheet/BuiltinApplication.h"
#include "spreadsheet/BuiltinWorkbook.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/TextExport.h"

#include <QStringList>

namespace spreadsheet
{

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
    if (!m_editor)
        m_editor = std::make_unique<SheetEditor>(m_workbook.loadSheet(m_index));
    return *m_editor;
}

void BuiltinWorksheet::SaveAs(const QString& textPath, int format)
{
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
    if (row < 1 || row > int(kMaxRows) || column < 1 || column > int(kMaxColumns))
        fail(QStringLiteral("the cell (row %1, column %2) lies outside the sheet").arg(row).arg(column));
}

QString BuiltinWorksheet::cellValue(int row, int column)
{
    checkCell(row, column);
    std::string text;
    editor().appendText(text, std::uint32_t(row), std::uint32_t(column));
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void BuiltinWorksheet::setCellValue(int row, int column, const QString& text)
{
    checkCell(row, column);
    if (m_workbook.isXls())
        throw UnsupportedJobError(fileMessage(
            m_workbook.path(), QStringLiteral("the built-in engine cannot change .xls workbooks")));
    const QByteArray utf8 = text.toUtf8();
    editor().setText(std::uint32_t(row), std::uint32_t(column),
                     std::string_view(utf8.constData(), std::size_t(utf8.size())));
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
    m_application.select(this, m_itemFirst, m_itemLast);
}

} // namespace spreadsheet
