#pragma once

#include "app/PubUnit.h"
#include "lookup/areaunit.h"
#include "platform/WindowMessages.h"
#include "platform/Worker.h"

#include <QList>
#include <QStringList>
#include <QStringView>

// The lookup worker of one file: finds the number column in the first data
// row, looks every row's number up by its first seven characters, records a
// result per row in the file's result table and writes province, city,
// carrier and card type into the row as four more cells.
//
// The record and the segment table belong to the caller and must outlive
// the worker; nobody else may touch the record's rows or tables until the
// completion handler has run. Progress goes to _Phandle as WM_PROGRESS:
// 1 with the row count, 2 with every 200th row index, 3 with the row count.
class TSearchData : public platform::Worker
{
public:
    TSearchData(platform::HWND Phandle, TFileList* objFile, const TSegmentTable* objarea);

    const TSegmentTable* _objarea; // not owned
    QList<QStringView> SLCol;      // the cells of the row being worked on
    platform::HWND _Phandle;
    QStringList* SLList; // the record's SLData, rewritten in place
    TFileList* FileList; // not owned

    // Rows whose number's segment the table holds, and rows with a number
    // (not blank) whose segment it does not.
    qsizetype Found() const noexcept { return m_found; }
    qsizetype NotFound() const noexcept { return m_notFound; }

    // Progress step 2 is posted for rows whose index is a multiple of this.
    static constexpr qsizetype ProgressStep = 200;
    // Files of at least this many data rows after the first have their rows
    // split and their segments found on a second thread, ahead of the run.
    static constexpr qsizetype LookAheadFrom = 16384;

protected:
    void Execute() override;

private:
    void Run();

    qsizetype m_found = 0;
    qsizetype m_notFound = 0;
};
