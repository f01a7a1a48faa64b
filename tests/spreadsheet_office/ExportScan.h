#pragma once

#include "spreadsheet/Application.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// What the export asks of a spreadsheet application, call for call: open the
// source, walk down the number column, delete repeated numbers' rows, write
// four results right of the data, save under a new path.
struct ExportJob {
    QString source;
    int sheet = 1;
    int numberColumn = 2;
    int resultColumn = 4; // the four results go into the next four columns
    QHash<QString, QStringList> results;
    QSet<QString> repeats;
    QString target;
};

void runExport(spreadsheet::Application& app, const ExportJob& job);

// The job the tests run on export-source.xls, and the sheet it must give.
ExportJob sourceExportJob(const QString& source, const QString& target);
QList<QStringList> sourceExportExpectedRows();

// The rows of a Unicode text file (UTF-16LE with a byte-order mark, CR LF).
QList<QStringList> readTextRows(const QString& path);
// The rows of sheet n of a workbook as the built-in engine reads them.
QList<QStringList> builtinRows(const QString& workbook, int sheet, const QString& scratchDir);
