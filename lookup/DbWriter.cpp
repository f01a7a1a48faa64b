/*
 * Builds a fresh SQLite file holding table tbl_mob from the given rows, keyed when a key is given.
 * It writes to a scratch "<path>.part" file and renames it over path only after the commit
 * succeeds. Fill keys the connection, creates the table and opens a transaction, reuses one
 * prepared insert for every row, and commits. Errors travel back as engine text, and an empty
 * string means success.
 */
#include "lookup/DbWriter.h"

#include <QFile>

#include <sqlite3.h>

namespace
{

QString Exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return {};
}

QString Fill(sqlite3* db, const QByteArray& key, const std::vector<SegmentRow>& rows)
{
    // The key is set before any other statement, since it must apply from the first page written.
    if (!key.isEmpty() && sqlite3_key(db, key.constData(), int(key.size())) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    // All inserts share one transaction, so the rows reach the file in a single commit.
    QString error = Exec(db, "create table tbl_mob (province text, city text, number text, card text);"
                             "begin;");
    if (!error.isEmpty())
        return error;

    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, "insert into tbl_mob (province, city, number, card) values (?, ?, ?, ?)", -1,
                           &insert, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    for (const SegmentRow& row : rows) {
        int column = 1;
        // Columns are bound as 1 to 4, the order of the insert's placeholders; a nullopt value
        // becomes SQL NULL.
        for (const std::optional<QString>* value : {&row.province, &row.city, &row.number, &row.card}) {
            if (*value)
                sqlite3_bind_text(insert, column, (*value)->toUtf8().constData(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(insert, column);
            ++column;
        }
        if (sqlite3_step(insert) != SQLITE_DONE) {
            error = QString::fromUtf8(sqlite3_errmsg(db));
            break;
        }
        // Resetting lets the same compiled insert run again for the next row, whose values
        // overwrite these bindings.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (!error.isEmpty())
        return error;
    return Exec(db, "commit;");
}

} // namespace

QString WriteSegmentDb(const QString& path, const QByteArray& key, const std::vector<SegmentRow>& rows)
{
    // Build beside the target and move it in at the end, so that a failed run
    // leaves no half-written database behind.
    const QString scratch = path + QStringLiteral(".part");
    // Clears a scratch file left by an earlier run, so that the table is created in an empty file.
    QFile::remove(scratch);
    sqlite3* db = nullptr;
    QString error;
    if (sqlite3_open(scratch.toUtf8().constData(), &db) != SQLITE_OK)
        error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    else
        error = Fill(db, key, rows);
    // Closing a null handle does nothing, so this line covers both the failed-open and the opened
    // cases.
    sqlite3_close(db);
    if (error.isEmpty()) {
        // The old target is removed first because QFile::rename does not overwrite an existing
        // file.
        QFile::remove(path);
        if (!QFile::rename(scratch, path))
            error = QStringLiteral("cannot move %1 to %2").arg(scratch, path);
    }
    if (!error.isEmpty())
        QFile::remove(scratch);
    return error;
}
