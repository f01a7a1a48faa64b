#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// The row list of a file: one string per worksheet row, cells separated by
// single tabs, line 0 the header row. Every job that reads or rewrites rows
// splits and joins them with these helpers.

// The lines of text, ended by CR, LF or CR LF; the text after the last line
// end is a line only when it is not empty. So "" gives no line and "a\n"
// gives one.
QStringList SplitLines(QStringView text);

// The cells of a row: every tab becomes a line end, then SplitLines. A row
// that ends in an empty cell yields one cell fewer than it has, an empty row
// none.
QStringList SplitCells(QStringView row);
// Appends the cells of row to cells (cleared first), for loops that reuse
// one work list.
void SplitCells(QStringView row, QStringList& cells);

// Every cell followed by one tab.
QString JoinCells(const QStringList& cells);

// Index of the last non-empty cell; -1 when every cell is empty.
qsizetype LastFilledCell(const QStringList& cells);

// A row that holds nothing but characters up to U+0020.
bool IsBlankRow(QStringView row);

// The lines of a text file's bytes. The encoding comes from a leading
// byte-order mark (UTF-8, UTF-16LE, UTF-16BE); without one the text is in
// the system's encoding.
QStringList DecodeTextLines(QByteArrayView bytes);

// Removes lines from the end while they are blank (IsBlankRow).
void RemoveTrailingBlankRows(QStringList& rows);
