#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The cells of a row as views into it, for the jobs that walk every row of
// a file and must not allocate per cell. The rule is the row list's own
// (SplitCells of sheets/RowList.h): every tab counts as a line feed; CR, LF
// and CR LF each end a cell; the text after the last end is a cell only when
// it is not empty. The views live as long as the row is not changed.
void SplitCellViews(QStringView row, QList<QStringView>& cells);

// Index of the first cell of exactly 11 ASCII digits; -1 when there is none.
qsizetype FindNumberCell(const QList<QStringView>& cells);

// Index of the last non-empty cell; -1 when every cell is empty.
qsizetype LastFilledCellView(const QList<QStringView>& cells);
