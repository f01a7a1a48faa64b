#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Builds small .xlsx packages for the tests, part by part, the way the
// writers the engine meets lay them out.
struct WorkbookParts {
    QList<QByteArray> sheets; // worksheet XML, in workbook order
    QByteArray sharedStrings; // empty: no shared string part
    QByteArray styles;        // empty: no styles part
    QByteArray workbookPr;    // extra element inside <workbook>, such as <workbookPr date1904="1"/>
    QList<QPair<QByteArray, QByteArray>> extraParts;
};

using ZipEntries = QList<QPair<QByteArray, QByteArray>>; // name, content

void writeXlsx(const QString& path, const WorkbookParts& parts);
// The parts of that package in the order writeXlsx stores them.
ZipEntries xlsxEntries(const WorkbookParts& parts);
// A zip package whose entries are stored uncompressed, as some writers do.
QByteArray storedZip(const ZipEntries& entries);

// Changes a field of a part's local and central headers, to make packages
// that lie about a part.
enum class ZipField { Crc, Size };
void patchZipEntry(QByteArray& zip, const QByteArray& name, ZipField field, quint32 value);

// A worksheet holding rowsXml inside <sheetData>, and tail after it.
QByteArray sheetXml(const QByteArray& rowsXml, const QByteArray& tail = {}, const QByteArray& head = {});

// Reads a Unicode text file written by SaveAs(..., 42) into lines (without BOM and CR LF).
QStringList readUnicodeText(const QString& path);
