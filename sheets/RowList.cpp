#include "sheets/RowList.h"

#include "lookup/Trim.h"

#include <QStringDecoder>

QStringList SplitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.sliced(start, i - start).toString());
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.sliced(start).toString());
    return lines;
}

void SplitCells(QStringView row, QStringList& cells)
{
    cells.clear();
    qsizetype start = 0;
    const qsizetype size = row.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = row[i].unicode();
        if (c != u'\t' && c != u'\r' && c != u'\n')
            continue;
        cells.append(row.sliced(start, i - start).toString());
        // A tab counts as a line feed, so CR followed by a tab is one break.
        if (c == u'\r' && i + 1 < size && (row[i + 1] == u'\n' || row[i + 1] == u'\t'))
            ++i;
        start = i + 1;
    }
    if (start < size)
        cells.append(row.sliced(start).toString());
}

QStringList SplitCells(QStringView row)
{
    QStringList cells;
    SplitCells(row, cells);
    return cells;
}

QString JoinCells(const QStringList& cells)
{
    qsizetype size = 0;
    for (const QString& cell : cells)
        size += cell.size() + 1;
    QString row;
    row.reserve(size);
    for (const QString& cell : cells) {
        row += cell;
        row += u'\t';
    }
    return row;
}

qsizetype LastFilledCell(const QStringList& cells)
{
    for (qsizetype k = cells.size() - 1; k >= 0; --k) {
        if (!cells[k].isEmpty())
            return k;
    }
    return -1;
}

bool IsBlankRow(QStringView row)
{
    return TrimBlanks(row).isEmpty();
}

QStringList DecodeTextLines(QByteArrayView bytes)
{
    QStringConverter::Encoding encoding = QStringConverter::System;
    qsizetype bom = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = QStringConverter::Utf8;
        bom = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        bom = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        bom = 2;
    }
    const QByteArrayView payload = bytes.sliced(bom);
    // The text the import reads is UTF-16LE, as the engine saves it: its
    // lines are cut straight from the bytes, with no decoded copy of the
    // whole text in between. An odd byte count or an odd address goes the
    // decoder's way, which knows what to make of them.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    if (encoding == QStringConverter::Utf16LE && payload.size() % 2 == 0 &&
        reinterpret_cast<quintptr>(payload.data()) % alignof(char16_t) == 0)
        return SplitLines(QStringView(reinterpret_cast<const char16_t*>(payload.data()), payload.size() / 2));
    QStringDecoder decode(encoding,
                          QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decode(payload);
    return SplitLines(text);
}

void RemoveTrailingBlankRows(QStringList& rows)
{
    while (!rows.isEmpty() && IsBlankRow(rows.constLast()))
        rows.removeLast();
}
