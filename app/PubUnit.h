#pragma once

#include "lookup/StringHash.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

namespace platform
{
class Worker;
}

// The lookup result of one number.
struct TGetData {
    QString mob; // the number cell, trimmed
    QString pro;
    QString city;
    QString card;
    QString YYS; // carrier
};

// Result table of a file: number -> result. A number found in several rows
// has one entry per row; each entry owns its result, so every result is
// freed once however often its number occurs.
class TResultHash : public TStringHash<std::unique_ptr<TGetData>>
{
public:
    static constexpr int Buckets = 256;
    TResultHash() : TStringHash<std::unique_ptr<TGetData>>(Buckets) {}
};

// Repeat table of the duplicate filter: one entry per removed row, keyed by
// its number, with an empty value.
class TRepeatHash : public TStringHash<QString>
{
public:
    static constexpr int Buckets = 256;
    TRepeatHash() : TStringHash<QString>(Buckets) {}
};

// The file record: one per entry of the file list, which owns it.
//
// Its rows are used by one job at a time. While the import runs, stat is -1
// and only the import worker touches SLData; any later worker that works on
// the rows or tables (lookup, filter, export) is set as objWorker by the
// main window while it runs. Busy() is the one test every action on a file
// makes first.
class TFileList
{
public:
    TFileList() = default;
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;

    QString FileName;                       // file name with extension; the caption of its entry
    QString FilePath;                       // full path of the spreadsheet file
    QStringList SLData;                     // the rows, cells separated by tabs; line 0 the header
    qint8 stat = -1;                        // -1 being read, 0 read, 1 looked up
    int SheetPage = 1;                      // worksheet the rows came from
    int iCol = 0;                           // the file's own columns, set when its reading ended
    int iMobCol = 0;                        // 1-based column of the numbers, 0 none
    std::unique_ptr<TResultHash> objdata;   // none until the first lookup
    std::unique_ptr<TRepeatHash> objFilter; // none until the first filter run

    // The worker (other than the import) working on this record now.
    platform::Worker* objWorker = nullptr;

    bool Loading() const { return stat < 0; }
    bool Busy() const { return Loading() || objWorker != nullptr; }
};
