/*
 * Copies the program's tables between a SQLite database file and a PostgreSQL server, in both
 * directions. UploadDatabaseFile checks the file, empties the server's tables with one truncate
 * and streams each table through COPY FROM STDIN, all in one server transaction, and resets the
 * identity keys before commit. SnapshotServer builds a new SQLite file at a SafeFile's temporary
 * path, creates the schema, and fills it from one snapshot transaction on the server, 50 rows at a
 * time. Errors from either side come out as DbError, and a failure of the file is kept apart from
 * a failure of the server.
 */
#include "ServerCopy.h"

#include "Db.h"
#include "Engine.h"
#include "FileEngine.h"
#include "ProgramDatabase.h"
#include "SafeFile.h"
#include "Server.h"
#include "ServerRows.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStringList>
#include <cerrno>
#include <libpq-fe.h>
#include <optional>
#include <sqlite3.h>

namespace {

// The columns of a server table, in their order.
QStringList serverColumns(const QSqlDatabase &server, const QString &table)
{
    // Names are looked up in lower case because the server folds unquoted names; a table absent
    // from the current schema gives an empty list.
    QSqlQuery q = db::exec(server,
                           QStringLiteral("select column_name from information_schema.columns "
                                          "where table_schema = current_schema() and table_name = ? "
                                          "order by ordinal_position"),
                           {table.toLower()});
    QStringList columns;
    while (q.next())
        columns << q.value(0).toString();
    return columns;
}

// The server's short message when the result carries one, else the result's whole error text.
QString primaryOf(const PGresult *r)
{
    const char *primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    return QString::fromUtf8(primary ? primary : PQresultErrorMessage(r)).trimmed();
}

// Runs a statement straight on the libpq handle; a command or a result set both count as success,
// anything else becomes a DbError with the server's SQLSTATE, and the result is freed on both
// paths.
void run(PGconn *pg, const char *sql)
{
    PGresult *r = PQexec(pg, sql);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const DbError error = db::serverErrorOf(pg, PQresultErrorField(r, PG_DIAG_SQLSTATE), primaryOf(r));
        PQclear(r);
        throw error;
    }
    PQclear(r);
}

// One value in COPY's text format.
void appendCopyText(QByteArray &out, const char *p, int n)
{
    // Backslash is doubled so that the escapes added for tab, newline and carriage return cannot
    // be read back as data: a value a<TAB>b goes as the four bytes a, \, t, b; every other byte,
    // multibyte UTF-8 included, passes unchanged.
    for (int i = 0; i < n; ++i) {
        const char c = p[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

// Both statements use the same column list, quoted as in the file for SQLite and lower-cased for
// the server, so the fields of each line match the copy's columns in order.
void copyTable(sqlite3 *file, PGconn *pg, const QString &table, const QStringList &columns)
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted << QLatin1Char('"') + c + QLatin1Char('"');
    const QByteArray select =
        (QStringLiteral("select ") + quoted.join(QLatin1Char(',')) + QStringLiteral(" from ") + table).toUtf8();
    const db::Statement statement = db::prepare(file, select);
    sqlite3_stmt *stmt = statement.get();

    const QByteArray copy = (QStringLiteral("copy ") + table.toLower() + QStringLiteral(" (")
                             + quoted.join(QLatin1Char(',')).toLower() + QStringLiteral(") from stdin"))
                                .toUtf8();
    PGresult *r = PQexec(pg, copy.constData());
    // The server must enter copy-in mode before any data is sent; any other status is its refusal
    // of the copy statement.
    if (PQresultStatus(r) != PGRES_COPY_IN) {
        const DbError error = db::serverErrorOf(pg, PQresultErrorField(r, PG_DIAG_SQLSTATE), primaryOf(r));
        PQclear(r);
        throw error;
    }
    PQclear(r);
    QByteArray buffer;
    // Rows gather into about 1 MiB before each PQputCopyData, so a large table goes up in few
    // calls.
    buffer.reserve(1 << 20);
    const int n = int(columns.size());
    int rc;
    bool sent = true;
    // The loop ends on the file's last row, on a step error, or after the first failed send; rc
    // keeps the step result that ended it, which is still SQLITE_ROW when a send stopped it.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW && sent) {
        for (int c = 0; c < n; ++c) {
            if (c)
                buffer += '\t';
            // \N is COPY's null marker, so NULL stays distinct from an empty string, which goes as
            // nothing between two tabs.
            if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                buffer += "\\N";
                continue;
            }
            // The byte count is read after sqlite3_column_text, so it counts the text form; a NUL
            // inside a value is passed on and the server then refuses it.
            const char *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            appendCopyText(buffer, p, sqlite3_column_bytes(stmt, c));
        }
        buffer += '\n';
        if (buffer.size() >= (1 << 20)) {
            sent = PQputCopyData(pg, buffer.constData(), int(buffer.size())) == 1;
            buffer.clear();
        }
    }
    if (sent && !buffer.isEmpty())
        sent = PQputCopyData(pg, buffer.constData(), int(buffer.size())) == 1;
    // rc still at SQLITE_ROW means a send stopped the loop, not the file.
    const bool fileFailed = rc != SQLITE_DONE && rc != SQLITE_ROW;
    const DbError fileError = fileFailed ? db::errorOf(file) : DbError(QString());
    // Ending the copy with an error message makes the server drop it.
    PQputCopyEnd(pg, fileFailed || !sent ? "the copy was stopped" : nullptr);
    std::optional<DbError> serverError;
    // Every result must be drained until null before the connection can take another statement;
    // only the first failure is kept.
    while (PGresult *res = PQgetResult(pg)) {
        if (PQresultStatus(res) != PGRES_COMMAND_OK && !serverError) {
            const QByteArray state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
            // A value SQLite keeps but the server's column cannot (text in a
            // number, a NUL, a number out of range): the file's fault.
            if (state.startsWith("22") || state.startsWith("23"))
                serverError = DbError(
                    db::notProgramDatabaseSentence() + QStringLiteral("\n详细信息：")
                    + QStringLiteral("表 %1 中有服务器的表不能保存的值：%2").arg(table, primaryOf(res)));
            else
                serverError = db::serverErrorOf(pg, state.constData(), primaryOf(res));
        }
        PQclear(res);
    }
    // The file's failure is told first: the server's error then only reflects the copy being ended
    // on purpose.
    if (fileFailed)
        throw fileError;
    if (serverError)
        throw *serverError;
    // A failed send with no error result leaves only the connection's own message.
    if (!sent)
        throw db::serverErrorOf(pg, nullptr, QString::fromUtf8(PQerrorMessage(pg)).trimmed());
}

// Runs one or more statements separated by semicolons; SQLite's message string is freed and the
// error read from the handle instead.
void execFile(sqlite3 *h, const QByteArray &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(h, sql.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const DbError error = db::errorOf(h);
        sqlite3_free(message);
        throw error;
    }
}

} // namespace

void UploadDatabaseFile(const QString &file, const QSqlDatabase &serverIn)
{
    // A missing path gets SQLite's cannot-open code, as a file the engine itself fails to open
    // would.
    if (!QFileInfo(file).isFile())
        throw DbError(SQLITE_CANTOPEN, QStringLiteral("没有找到文件 ") + file);
    db::FileEngine engine(db::connStrForFile(file));
    db::PrivateConnection source(engine);
    // Only what the program could use as its database file goes up.
    db::verifyProgramDatabase(source.db());
    {
        // quick_check answers a single row "ok" when the file is sound; otherwise the first row
        // names the first problem, which becomes the message.
        QSqlQuery check = db::exec(source.db(), QStringLiteral("PRAGMA quick_check"));
        if (!check.next() || check.value(0).toString() != QLatin1String("ok"))
            throw DbError(SQLITE_CORRUPT, check.value(0).toString());
    }
    QSqlDatabase server = serverIn;
    db::reconnectIfLost(server);
    db::verifySchema(server);
    // COPY and row stepping work on the raw handles beneath the Qt connections.
    PGconn *pg = db::serverHandle(server);
    sqlite3 *h = db::handle(source.db());
    db::WriteScope writing;
    {
        // If anything below throws, the transaction ends without commit, so the truncate and every
        // copy made so far are undone together.
        db::Transaction transaction(server);
        // One statement empties the ten tables: no order of deletes needed.
        QStringList all;
        for (const QString &t : db::programTables())
            all << t.toLower();
        run(pg, (QStringLiteral("truncate ") + all.join(QLatin1Char(','))).toUtf8().constData());
        for (const QString &t : db::programTables()) {
            // The file's columns that the server's table has too (a file from
            // an older version may lack some; they take their defaults).
            QStringList fileColumns;
            {
                QSqlQuery q = db::exec(source.db(), QStringLiteral("select name from pragma_table_info(?)"), {t});
                while (q.next())
                    fileColumns << q.value(0).toString().toLower();
            }
            QStringList columns;
            // The server's order is kept and only columns in both go up; a column the file has but
            // the server lacks is left behind.
            for (const QString &c : serverColumns(server, t))
                if (fileColumns.contains(c))
                    columns << c;
            copyTable(h, pg, t, columns);
        }
        // Inside the transaction, because the rows came with their own keys and the next identity
        // value would otherwise collide with them.
        db::resetServerKeys(server);
        transaction.commit();
    }
    // The planner's figures for the new rows now, not when the server's own
    // upkeep gets round to it; the rows are in whether or not this works.
    PGresult *r = PQexec(pg, "analyze");
    PQclear(r);
}

void SnapshotServer(const QSqlDatabase &serverIn, const QString &target)
{
    QSqlDatabase server = serverIn;
    db::reconnectIfLost(server);
    db::verifySchema(server);

    SafeFile file(target);
    if (!file.open())
        throw DbError(file.errorString());
    // A failure of the file (not of the server) is told as a file's.
    bool fileFailed = false;
    try {
        // The file is the snapshot's own, not a database of the program.
        db::FileEngine engine(db::connStrForFile(file.tempPath()));
        std::optional<db::PrivateConnection> copy;
        sqlite3 *h = nullptr;
        // Used for binding and stepping into the file, where a failure can only be the file's:
        // marks it so and reads SQLite's error from h.
        auto fileError = [&] {
            fileFailed = true;
            return db::errorOf(h);
        };
        // Any exception a file step lets out is marked as the file's before it passes on, so the
        // catch below can tell file failures from server ones.
        auto onFile = [&](const auto &step) {
            try {
                step();
            } catch (...) {
                fileFailed = true;
                throw;
            }
        };
        onFile([&] {
            // The connection lives in an optional so that it is closed, inside onFile, before the
            // SafeFile is committed.
            copy.emplace(engine);
            h = db::handle(copy->db());
            // A new file that is thrown away on failure needs no journal.
            execFile(h, "PRAGMA journal_mode=OFF; PRAGMA foreign_keys=OFF");
        });
        std::optional<db::Transaction> written;
        onFile([&] {
            // One write transaction for the whole file, so the inserts are not committed one by
            // one.
            written.emplace(copy->db());
            execFile(h, db::schemaScript().toUtf8());
        });
        // A snapshot transaction: every table is read as of the same moment, so rows that refer to
        // each other agree.
        db::Transaction read(server, db::TransactionKind::Snapshot);
        PGconn *pg = db::serverHandle(server);
        for (const QString &t : db::programTables()) {
            // The server's column order drives both the insert and the select *, so the c-th value
            // of a row binds the c-th mark; SQLite accepts the lower-case names.
            const QStringList columns = serverColumns(server, t);
            QStringList marks;
            for (int i = 0; i < columns.size(); ++i)
                marks << QStringLiteral("?");
            const QByteArray insert = (QStringLiteral("insert into ") + t + QStringLiteral(" (")
                                       + columns.join(QLatin1Char(',')) + QStringLiteral(") values (")
                                       + marks.join(QLatin1Char(',')) + QLatin1Char(')'))
                                          .toUtf8();
            db::Statement statement;
            onFile([&] { statement = db::prepare(h, insert); });
            sqlite3_stmt *stmt = statement.get();
            ServerRows rows(pg, QStringLiteral("select * from ") + t.toLower() + QStringLiteral(" order by 1"), {});
            RowStore slice;
            for (bool done = false; !done;) {
                // The slice is reset to the columns each round and filled with at most 50 rows;
                // read returns true once the last rows have come.
                slice.reset(rows.columns());
                done = rows.read(slice, 50);
                for (int r = 0; r < slice.rowCount(); ++r) {
                    for (int c = 0; c < slice.columnCount(); ++c) {
                        const std::string_view raw = slice.raw(r, c);
                        int rc = SQLITE_OK;
                        // SQLite binds count from 1; a value typed Integer with text 42 is bound
                        // as the 64-bit integer 42, and text is copied by SQLite
                        // (SQLITE_TRANSIENT) because raw points into a slice that the next read
                        // refills.
                        switch (slice.type(r, c)) {
                        case RowStore::Null: rc = sqlite3_bind_null(stmt, c + 1); break;
                        case RowStore::Integer:
                            rc = sqlite3_bind_int64(stmt, c + 1,
                                                    QByteArray(raw.data(), qsizetype(raw.size())).toLongLong());
                            break;
                        case RowStore::Float:
                            rc = sqlite3_bind_double(stmt, c + 1,
                                                     QByteArray(raw.data(), qsizetype(raw.size())).toDouble());
                            break;
                        default: rc = sqlite3_bind_text(stmt, c + 1, raw.data(), int(raw.size()), SQLITE_TRANSIENT);
                        }
                        if (rc != SQLITE_OK)
                            throw fileError();
                    }
                    // Each row is stepped once and the statement reset; every column is bound
                    // again for the next row.
                    if (sqlite3_step(stmt) != SQLITE_DONE)
                        throw fileError();
                    sqlite3_reset(stmt);
                }
            }
        }
        // The server's read ends first, then the file is committed and closed, its failures marked
        // as the file's.
        read.commit();
        onFile([&] {
            written->commit();
            written.reset();
            copy.reset();
        });
        if (!file.commit())
            throw DbError(file.errorString());
    } catch (const DbError &e) {
        // The file's own disk full or failing: said as for any file written.
        const int code = e.code() & 0xff;
        // The low byte of a SQLite extended code is its primary code, so SQLITE_IOERR_WRITE counts
        // as SQLITE_IOERR; negative codes are passed on unchanged.
        if (fileFailed && e.code() >= 0 && (code == SQLITE_FULL || code == SQLITE_IOERR)) {
            // The matching errno makes errorString read as for any other file written.
            file.fail(code == SQLITE_FULL ? ENOSPC : EIO);
            throw DbError(file.errorString());
        }
        throw;
    }
}
