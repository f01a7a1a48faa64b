#pragma once

#include "app/PubUnit.h"
#include "platform/WindowMessages.h"
#include "platform/Worker.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QStringView>

// The duplicate filter of one file: removes every data row whose number
// repeats the number of a row above it, so each number stays in its first
// row, and adds one entry per removed row to the file's repeat table.
//
// A row's key is its number cell trimmed of characters up to U+0020;
// keys are compared exactly. The record must outlive the worker, and nobody
// else may touch its rows or tables until the completion handler has run.
// Progress goes to _PHandle as WM_PROGRESS: 1 with the line count, 2 with
// every 200th line index looked at, 3 with the lines left.
class TFilterMob : public platform::Worker
{
public:
    TFilterMob(platform::HWND PHandle, TFileList* objFile);

    platform::HWND _PHandle;
    // The numbers met in this run, as views into the kept lines: the text
    // of a line outlives the run and a number needs no copy of its own.
    QSet<QStringView> objhash;
    QStringList* SLList;      // the record's SLData, changed in place
    QList<QStringView> SLCol; // the cells of the line being looked at
    TFileList* FileList;      // not owned

    // Lines this run removed.
    qsizetype Removed() const noexcept { return m_removed; }

    static constexpr qsizetype ProgressStep = 200;

protected:
    void Execute() override;

private:
    qsizetype m_removed = 0;
};
