#pragma once

#include <QByteArrayView>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <string>
#include <vector>

// Every row of one query result, held in memory. A cursor walks the rows;
// values are the bytes the engine gave, empty for NULL.
class TResultTable
{
public:
    bool Eof() const noexcept { return m_row >= m_rowCount; }
    void Next() noexcept
    {
        if (m_row < m_rowCount)
            ++m_row;
    }
    qsizetype RowCount() const noexcept { return m_rowCount; }
    qsizetype ColumnCount() const noexcept { return m_columns.size(); }
    const QStringList& ColumnNames() const noexcept { return m_columns; }

    // Index of the column, names compared without regard to case; -1 when none.
    int FieldIndex(QStringView name) const noexcept;
    // The value of a column of the current row. Throws DataError past the
    // last row or for a column that does not exist. The view lives as long
    // as the table.
    QByteArrayView FieldAsString(int column) const;

    // Building, for the data manager.
    explicit TResultTable(QStringList columns);
    void AppendValue(const char* bytes, std::size_t size);
    void EndRow() noexcept { ++m_rowCount; }

private:
    QStringList m_columns;
    std::string m_bytes;             // every value, back to back
    std::vector<std::size_t> m_ends; // end of each value in m_bytes, row by row
    qsizetype m_rowCount = 0;
    qsizetype m_row = 0;
};
