/*
 * Keeps every value of a result in one byte string, plus the end offset of each value; cell n
 * starts where cell n−1 ends. With 2 columns and the values "ab", "" and "c", m_bytes is "abc" and
 * m_ends is 2, 2, 3. Row 1, column 0 is cell 2, which spans bytes 2 to 3 and gives "c".
 */
#include "lookup/ResultTable.h"

#include "lookup/DataError.h"

TResultTable::TResultTable(QStringList columns) : m_columns(std::move(columns)) {}

int TResultTable::FieldIndex(QStringView name) const noexcept
{
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (name.compare(m_columns.at(i), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QByteArrayView TResultTable::FieldAsString(int column) const
{
    if (Eof())
        throw DataError(QStringLiteral("No current row"));
    if (column < 0 || column >= m_columns.size())
        throw DataError(QStringLiteral("No column %1").arg(column));
    // The cells are stored row by row, so the cell index is row times column count plus column.
    const std::size_t cell = std::size_t(m_row * m_columns.size() + column);
    const std::size_t begin = cell == 0 ? 0 : m_ends[cell - 1];
    return QByteArrayView(m_bytes.data() + begin, qsizetype(m_ends[cell] - begin));
}

void TResultTable::AppendValue(const char* bytes, std::size_t size)
{
    m_bytes.append(bytes, size);
    m_ends.push_back(m_bytes.size());
}
