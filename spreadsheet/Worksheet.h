#pragma once

#include <QString>

namespace spreadsheet
{

class Worksheet;

// One cell of a worksheet, addressed by 1-based row and column. Its value is
// text: what the cell shows, and what is written into it.
class Cell
{
public:
    Cell(Worksheet& sheet, int row, int column) : m_sheet(&sheet), m_row(row), m_column(column) {}
    QString Value() const;
    void setValue(const QString& text);

private:
    Worksheet* m_sheet;
    int m_row;
    int m_column;
};

// A range of whole rows; Select() makes it the application's selection.
class SheetRow
{
public:
    virtual ~SheetRow() = default;
    virtual void Select() = 0;
};

class SheetRows
{
public:
    virtual ~SheetRows() = default;
    // reference is "r:r" (or "first:last"), 1-based row numbers.
    virtual SheetRow& item(const QString& reference) = 0;
};

class Worksheet
{
public:
    virtual ~Worksheet() = default;

    // format 42 is the Unicode text format: UTF-16LE with a byte-order mark,
    // tab-separated cells, CR LF after every row.
    virtual void SaveAs(const QString& textPath, int format) = 0;
    virtual void Activate() = 0;
    Cell Cells(int row, int column) { return Cell(*this, row, column); }
    virtual SheetRows& Rows() = 0;

    virtual QString cellValue(int row, int column) = 0;
    virtual void setCellValue(int row, int column, const QString& text) = 0;
};

inline QString Cell::Value() const
{
    return m_sheet->cellValue(m_row, m_column);
}

inline void Cell::setValue(const QString& text)
{
    m_sheet->setCellValue(m_row, m_column, text);
}

} // namespace spreadsheet
