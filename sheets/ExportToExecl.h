#pragma once

#include "app/PubUnit.h"
#include "platform/WindowMessages.h"
#include "platform/Worker.h"
#include "spreadsheet/SpreadsheetError.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace spreadsheet
{
class Application;
}

// Why an export did not save: the message is meant for the user.
class ExportError : public spreadsheet::SpreadsheetError
{
public:
    using SpreadsheetError::SpreadsheetError;
};

// The export worker of one looked-up file: has a spreadsheet application
// open the source workbook again, writes each number's province, city,
// carrier and card type into the four columns after the file's own, deletes
// the rows the duplicate filter removed from the row list, and saves the
// workbook under _savepath. The source file is not changed.
//
// The record must outlive the worker and must not change while it runs
// (its number column, result table and repeat table are read throughout).
// A run that cannot save throws ExportError out of Execute(), so Failed()
// and ErrorText() say why; nothing is written to _savepath then.
// Progress goes to _Phandle as WM_PROGRESS: 1 with the row list's line
// count, 2 with the sheet row of every fifth row holding an 11-character
// number, 3 with 0.
class TExportToExecl : public platform::Worker
{
public:
    TExportToExecl(platform::HWND Phandle, const QString& savepath, TFileList* objfile);

    QString _execlpath;         // the source workbook
    const QStringList* _SLData; // the record's rows: only their count is used
    int _sheetpage;             // the worksheet to work on
    int _iCol;                  // the results go to columns _iCol+1 to _iCol+4
    platform::HWND _Phandle;    // receiver of the progress messages
    QString _savepath;          // where the workbook is saved
    TFileList* FileList;        // not owned

    // What the last run did: rows that got the four texts, rows deleted.
    qsizetype Filled() const noexcept { return m_filled; }
    qsizetype Deleted() const noexcept { return m_deleted; }
    // Whether the workbook was saved to _savepath.
    bool Saved() const noexcept { return m_saved; }

    // The scan ends after this many blank number cells in a row, plus one.
    static constexpr int MaxBlankRun = 10;
    static constexpr int ProgressStep = 5;

protected:
    void Execute() override;

private:
    void Export(spreadsheet::Application& app);

    // Numbers of the repeat table met so far in this run.
    QSet<QString> m_marks;
    qsizetype m_filled = 0;
    qsizetype m_deleted = 0;
    bool m_saved = false;
};

// The name an export of the source is suggested under: "归属地_" + the
// source's file name.
QString ExportFileName(const QString& sourcePath);

// target, with the source's extension added when its file name has none
// (".xls" when the source has none either). A workbook the engine rewrites
// keeps its kind, so its name must keep the kind's extension too.
QString WithSourceExtension(const QString& target, const QString& sourcePath);
