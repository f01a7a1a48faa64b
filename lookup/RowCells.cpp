/*
 * Splits a row into cell views at tab, CR and LF, finds the first cell of 11 ASCII digits, and
 * finds the last non-empty cell. All three work on views, without copying text.
 */
#include "lookup/RowCells.h"

void SplitCellViews(QStringView row, QList<QStringView>& cells)
{
    cells.clear();
    qsizetype start = 0;
    const qsizetype size = row.size();
    const QChar* data = row.data();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        // Any character above CR is never a break, which rejects most characters in one
        // comparison; among the lower ones, only tab, CR and LF end a cell.
        if (c > u'\r' || (c != u'\t' && c != u'\r' && c != u'\n'))
            continue;
        cells.append(row.sliced(start, i - start));
        // A tab counts as a line feed, so CR followed by a tab is one break.
        if (c == u'\r' && i + 1 < size && (data[i + 1] == u'\n' || data[i + 1] == u'\t'))
            ++i;
        start = i + 1;
    }
    // For example, "a\t" gives one cell, because nothing follows the last break.
    if (start < size)
        cells.append(row.sliced(start));
}

qsizetype FindNumberCell(const QList<QStringView>& cells)
{
    for (qsizetype k = 0; k < cells.size(); ++k) {
        const QStringView cell = cells[k];
        if (cell.size() != 11)
            continue;
        bool digits = true;
        for (QChar c : cell) {
            if (c < u'0' || c > u'9') {
                digits = false;
                break;
            }
        }
        if (digits)
            return k;
    }
    return -1;
}

qsizetype LastFilledCellView(const QList<QStringView>& cells)
{
    // An empty list skips the loop and gives -1.
    for (qsizetype k = cells.size() - 1; k >= 0; --k) {
        if (!cells[k].isEmpty())
            return k;
    }
    return -1;
}
