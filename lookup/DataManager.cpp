/*
 * Opens an SQLite database file in the "Data/" folder under the program folder, keys the
 * connection when asked, and runs the one statement held in SqlCmd into an in-memory TResultTable.
 * The constructor throws DataError if the open fails. GetTable compiles SqlCmd, copies the column
 * names, then steps through every row and appends each value's bytes before ending the row.
 * Callers clear SqlCmd with ReSet, set it, and then call GetTable.
 */
#include "lookup/DataManager.h"

#include "lookup/DbKey.h"
#include "shell/Global.h"

#include <sqlite3.h>

#include <cstring>

namespace
{

QString EngineMessage(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

} // namespace

TDataManager::TDataManager(const QString& DataName, int pwd) : TDataManager(DataName, pwd, GetAppPath()) {}

TDataManager::TDataManager(const QString& DataName, int pwd, const QString& appPath)
{
    const QString path = appPath + QStringLiteral("Data/") + DataName;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        // sqlite3_open leaves the handle null only when it could not allocate one; otherwise it
        // returns a handle even on failure, and that handle must be closed.
        if (!db)
            throw DataError(QStringLiteral("Failed to open database \"%1\" : unknown error").arg(path));
        // The message belongs to the handle, so it is copied before sqlite3_close frees it.
        const QString message = EngineMessage(db);
        sqlite3_close(db);
        throw DataError(QStringLiteral("Failed to open database \"%1\" : %2").arg(path, message));
    }
    if (pwd > 0)
        sqlite3_key(db, DatabaseKey, int(std::strlen(DatabaseKey)));
    sldb = db;
}

TDataManager::~TDataManager()
{
    sqlite3_close(sldb);
}

std::unique_ptr<TResultTable> TDataManager::GetTable()
{
    if (SqlCmd.isEmpty())
        return nullptr;

    const QByteArray sql = SqlCmd.toUtf8();
    sqlite3_stmt* raw = nullptr;
    // Passing the byte size means the text need not end in a terminator; the tail pointer is null,
    // so only the first statement in SqlCmd is compiled.
    if (sqlite3_prepare_v2(sldb, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
        throw DataError(EngineMessage(sldb));
    if (!raw) // only blanks or comments
        return nullptr;
    // From here on the statement is finalized on every exit, including the throws inside the row
    // loop.
    std::unique_ptr<sqlite3_stmt, StatementCloser> statement(raw);

    const int columns = sqlite3_column_count(raw);
    QStringList names;
    names.reserve(columns);
    for (int i = 0; i < columns; ++i)
        names.append(QString::fromUtf8(sqlite3_column_name(raw, i)));
    auto table = std::make_unique<TResultTable>(std::move(names));

    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE)
            break;
        // A failure partway through throws, and the half-built table is freed with it, so callers
        // never get a partial result.
        if (rc != SQLITE_ROW)
            throw DataError(EngineMessage(sldb));
        for (int i = 0; i < columns; ++i) {
            // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count is
            // that of the text form, for numeric columns too.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, i));
            if (text)
                table->AppendValue(text, std::size_t(sqlite3_column_bytes(raw, i)));
            else
                table->AppendValue("", 0); // NULL
        }
        table->EndRow();
    }
    return table;
}
