#pragma once

#include "lookup/DataError.h"
#include "lookup/ResultTable.h"

#include <QString>

#include <memory>

struct sqlite3;

// The file the main window opens, inside the program's "Data/" folder.
inline const QString LocationDbName = QStringLiteral("hddata.db");
// Any positive key number keys the connection with the database key of the
// build; the program always passes this one.
inline constexpr int LocationDbKeyNumber = 1;

// The open, keyed location database and the one statement run against it.
// Used by one thread at a time.
class TDataManager
{
public:
    // Opens GetAppPath() + "Data/" + DataName; keys it when pwd > 0.
    // Throws DataError when the file cannot be opened.
    TDataManager(const QString& DataName, int pwd);
    // The same below another program folder (ending in "/").
    TDataManager(const QString& DataName, int pwd, const QString& appPath);
    ~TDataManager();
    TDataManager(const TDataManager&) = delete;
    TDataManager& operator=(const TDataManager&) = delete;

    void ReSet() { SqlCmd.clear(); }

    // Runs SqlCmd and returns all its rows; none when SqlCmd is empty.
    // Throws DataError when the statement fails; never returns part of a result.
    std::unique_ptr<TResultTable> GetTable();

    // The statement the next GetTable runs.
    QString SqlCmd;

private:
    sqlite3* sldb = nullptr;
};
