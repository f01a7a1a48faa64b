#include "spreadsheet/XlsReader.h"

#include "spreadsheet/SpreadsheetError.h"

#include <QFile>

#include <charconv>
#include <freexl.h>

namespace spreadsheet
{

namespace
{

// Known FreeXL codes get plain messages; any other code keeps its number in the text.
QString freexlErrorText(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("the file cannot be opened");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("out of memory");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
        return QStringLiteral("not an .xls workbook");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("the file holds no .xls workbook stream");
    default:
        return QStringLiteral("the .xls workbook is damaged or of an unsupported kind (FreeXL error %1)")
            .arg(code);
    }
}

} // namespace

XlsWorkbook::XlsWorkbook(const QString& path) : m_path(path)
{
    // encodeName converts the path to the local 8-bit file-system encoding, because FreeXL takes a
    // char path.
    const int rc = freexl_open(QFile::encodeName(path).constData(), &m_handle);
    if (rc != FREEXL_OK)
        fail(freexlErrorText(rc));
    unsigned int value = 0;
    // If the password query itself fails, the check is passed over and opening goes on.
    if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK &&
        value == FREEXL_BIFF_OBFUSCATED)
        fail(QStringLiteral("the workbook is protected by a password"));
    if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &value) != FREEXL_OK)
        fail(QStringLiteral("the list of worksheets cannot be read"));
    m_sheetCount = int(value);
}

XlsWorkbook::~XlsWorkbook()
{
    if (m_handle)
        freexl_close(m_handle);
}

void XlsWorkbook::fail(const QString& what) const
{
    throw SpreadsheetError(fileMessage(m_path, what));
}

// Messages number sheets from 1, so sheet 0 is reported as "worksheet 1".
SheetData XlsWorkbook::readSheet(int sheet)
{
    if (freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(sheet)) != FREEXL_OK)
        fail(QStringLiteral("worksheet %1 cannot be read").arg(sheet + 1));
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(m_handle, &rows, &columns) != FREEXL_OK)
        fail(QStringLiteral("the size of worksheet %1 cannot be read").arg(sheet + 1));

    SheetData data;
    data.styles = std::make_shared<Styles>();
    data.strings = std::make_shared<SharedStrings>();
    // Each row is numbered from 1. firstCell is the index that the row's first kept cell will take
    // in data.cells.
    for (unsigned int r = 0; r < rows; ++r) {
        RowRecord row;
        row.number = r + 1;
        row.firstCell = std::uint32_t(data.cells.size());
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(m_handle, r, c, &value) != FREEXL_OK)
                fail(QStringLiteral("a cell of worksheet %1 cannot be read").arg(sheet + 1));
            CellRecord cell;
            cell.column = c + 1u;
            cell.inArena = true;
            // The cell's offset into the arena; its length is taken after the text is appended.
            cell.value = std::uint32_t(data.arena.size());
            // 64 bytes hold the shortest round-trip form that to_chars writes for any int or
            // double. For example, 42 is written as "42" and 2.5 as "2.5".
            char buffer[64];
            switch (value.type) {
            case FREEXL_CELL_INT: {
                const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.value.int_value).ptr;
                data.arena.append(buffer, end);
                cell.kind = CellKind::Number;
                break;
            }
            case FREEXL_CELL_DOUBLE: {
                const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.value.double_value).ptr;
                data.arena.append(buffer, end);
                cell.kind = CellKind::Number;
                break;
            }
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                // Text, shared-string, date and time cells are copied as FreeXL gives them. Null
                // or empty text sets no kind.
                if (value.value.text_value && *value.value.text_value) {
                    data.arena += value.value.text_value;
                    cell.kind = CellKind::String;
                }
                break;
            default:
                break;
            }
            // Cells whose kind was never set, including the default types, have appended nothing
            // and get no record.
            if (cell.kind == CellKind::Empty)
                continue;
            cell.length = std::uint32_t(data.arena.size() - cell.value);
            data.cells.push_back(cell);
            // The extent covers cells with values, not FreeXL's dimensions. For example, a 10 by 5
            // sheet with only B3 filled gives lastRow 3 and lastColumn 2.
            data.lastRow = std::max(data.lastRow, row.number);
            data.lastColumn = std::max(data.lastColumn, cell.column);
        }
        row.cellCount = std::uint32_t(data.cells.size()) - row.firstCell;
        // Rows with no kept cells are not recorded, so rows is sparse and each row's number keeps
        // its place in the sheet.
        if (row.cellCount > 0)
            data.rows.push_back(row);
    }
    return data;
}

} // namespace spreadsheet
