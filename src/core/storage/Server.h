#pragma once
// Team mode: the program's database on a PostgreSQL server instead of the
// embedded file.  The rest of the program speaks one SQL, written for SQLite;
// the few places where the server differs are named here:
//   - bracketed names ([passWord]) and quoted names: the server folds names
//     to lower case, so quoted ones are written in lower case;
//   - ? marks become $1, $2, ...;
//   - the words True / False become 1 / 0 (Yes/No columns hold 0/1 in both);
//   - LIKE folds case and full-width forms, as the file's does: it becomes
//     an operator of the program's (folding_like), and ESCAPE '\' goes, that
//     operator's escape being the backslash;
//   - ifnull() is coalesce();
//   - Now() is a function of the program's, created with the tables (text,
//     local time, as in the file), and so are the forms of round(),
//     julianday() and date(day, modifiers) that the statistics use;
//   - AUTOINCREMENT keys are identity columns; dates stay text; Yes/No
//     columns are integers; VACUUM and pragmas exist only for the file.

#include "Db.h"

#include <QSqlDatabase>
#include <QString>

typedef struct pg_conn PGconn;

namespace db {

// Where the server is.  The password is never part of it: it comes from
// the PostgreSQL client's password file (~/.pgpass, PGPASSFILE), or from
// setServerPassword for the length of the run.
struct ServerSettings {
    QString host; // a name, an address, or the folder of a Unix socket
    int port = 5432;
    QString database;
    QString user;
    bool isValid() const { return !host.isEmpty() && port > 0 && !database.isEmpty() && !user.isEmpty(); }
};

// "Provider=QPSQL;Host=...;Port=...;Database=...;User=..."
QString connStrForServer(const ServerSettings &settings);
bool isServerConnStr(const QString &connStr);
ServerSettings serverOfConnStr(const QString &connStr);
// True for a connection to a server.
bool isServer(const QSqlDatabase &db);

// The password the operator typed for the server, held in memory only.
void setServerPassword(const QString &password);
QString typedServerPassword();

// How every connection of the program to a server starts (the client
// library's startup options, so that the session has them before anything
// else reads it): literals read as written, whatever the server's or the
// database's own setting; the program's functions before the server's; the
// program's lock wait (kBusyTimeoutMs).
inline constexpr char kSessionOptions[] =
    "-c standard_conforming_strings=on -c search_path=public,pg_catalog -c lock_timeout=2000";
static_assert(kBusyTimeoutMs == 2000, "kSessionOptions names the lock wait");

// Opens a connection to the server named by `connStr` as `name` (TLS when
// the server offers it).  Throws DbError and leaves nothing behind.
QSqlDatabase openServer(const QString &connStr, const QString &name);
// The server's connection handle, for the client library.
PGconn *serverHandle(const QSqlDatabase &db);
// The rest of a new session's settings (the operator's time zone), and the
// check that it reads literals as written.  Throws DbError.
void configureSession(PGconn *conn);
// True while the session reads literals as written (standard strings).
bool readsLiteralsAsWritten(PGconn *conn);
// False when the server ended an idle connection.
bool idleConnectionAlive(PGconn *conn);
// Opens the connection again when the server dropped it; throws DbError
// (kServerUnavailable) when the server is still unreachable.  A session
// that stopped reading literals as written is set back (or refused).
void reconnectIfLost(QSqlDatabase &db);

// A statement written for the file, as the server reads it.  Throws DbError
// for what it cannot carry over with the same meaning (ESCAPE other than
// '\', numbered ?N marks).
QString serverSql(const QString &sql);
// The schema script of the file, as the server's tables.
QString serverSchemaSql(const QString &schema);
// A failed statement on the server as a DbError carrying the code of the
// same failure in the file (so the operator reads the same sentence).
DbError serverErrorOf(const QSqlError &error, PGconn *conn = nullptr);
DbError serverErrorOf(PGconn *conn, const char *sqlstate, const QString &text);

// The ten tables must exist (as verifySchema), and the program's role must
// be allowed to read and write them: otherwise DbError says what to ask the
// server's administrator for.
void verifyServerSchema(const QSqlDatabase &db);

// What a database holds besides the server's own catalog, of any owner and
// in any schema (tables, views, sequences, functions, types, schemas,
// extensions, default privileges...): at most a few, as the server names
// them.  Empty for a database as createdb makes it.
QStringList serverDatabaseObjects(const QSqlDatabase &db);

// Creates the ten tables, their indexes, the functions above and the starter
// rows (the administrator with `adminPasswordHash`) on an empty database, in
// one transaction.  Refuses a database that holds anything already
// (serverDatabaseObjects).
void prepareServer(const QSqlDatabase &db, const QString &adminPasswordHash);

// Sets every identity column's next value past the highest key (after rows
// were written with their keys, as a copy does).
void resetServerKeys(const QSqlDatabase &db);

// The administrator row of a new database; ? is the password's hash.
inline constexpr char kInsertAdministrator[] = "insert into D_UserManage (UserCode, UserName, PassWord, Power, IFSys) "
                                               "values ('admin', '系统管理员', ?, '$01;$30;', 1)";

// The ten tables, parents first.
const QStringList &programTables();
// The schema and starter-row scripts of the program (built in).
QString schemaScript();
QString rowsScript();
// Splits a script into statements at the semicolons outside quotes.
QStringList splitScript(const QString &script);

} // namespace db
