#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace spreadsheet
{

// One worksheet as the office's text filter wrote it: UTF-16 with a
// byte-order mark, tab-separated, a cell that holds a tab, a quote or a line
// break quoted with doubled quotes inside. Each row holds the cells as they
// show; rows and columns start at A1.
std::vector<QStringList> parseOfficeText(const QByteArray& utf16);

// Writes rows in the Unicode text format both applications give the import:
// UTF-16LE with a byte-order mark, every row as wide as the widest, cells
// separated by tabs, CR LF after every row, no quoting, a tab or line break
// inside a cell as a space. Trailing rows and columns without any text are
// left out. The file appears only when complete. Throws SpreadsheetError.
void writeUnicodeText(const std::vector<QStringList>& rows, const QString& path);

} // namespace spreadsheet
