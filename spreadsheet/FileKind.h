#pragma once

#include <QString>

namespace spreadsheet
{

enum class FileKind {
    Empty,
    Zip,            // an .xlsx/.xlsm package (or another zip)
    Compound,       // an OLE compound file: .xls
    EncryptedOoxml, // a password-protected .xlsx, stored as a compound file
    Text,           // HTML, CSV or other text under a spreadsheet's name
    Unknown,
};

// What the file holds, from its first bytes (and, for compound files, the
// names of its streams). Throws SpreadsheetError when it cannot be read.
FileKind detectFileKind(const QString& path);

} // namespace spreadsheet
