#pragma once
// The program's database as the rest of the program calls it: connections
// by connection string, statements with bound values, its failures as the
// operator's sentences.  Each call goes to the engine of the database
// (Engine.h: the file or a server), which opens every connection, so that
// all connections to one database behave alike.  Below those, the SQLite
// helpers of the file engine and of the checks of database files.

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;
class QSqlQuery;
class QSqlError;

// A database failure.  message() is what the operator reads: for SQLite's
// errors a Chinese sentence saying what happened and what to do, followed by
// SQLite's own text as a detail line (db::describeError); for the program's
// own failures their text as given.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message) : DbError(-1, message) {}
    // `code` is SQLite's result code (extended or primary); -1 when the
    // failure is the program's own and `text` is already the message.
    DbError(int code, const QString &text);
    QString message() const { return m_message; }
    // The database's own text (or the message, for the program's own failures).
    QString detail() const { return m_detail; }
    int code() const { return m_code; }

private:
    int m_code;
    QString m_detail;
    QString m_message;
};

namespace db {

// Name of the program's one shared connection.
inline constexpr char kSharedConnection[] = "shared";

// Connection string for a database file: "Provider=QSQLITE;Data Source=<uri>".
// A server's (team mode) is made in Server.h.
QString connStrForFile(const QString &filePath);
// The connection string an open connection reports (driver and data source).
QString reportedConnStr(const QSqlDatabase &db);
// The database file that a connection string names.
QString fileOfConnStr(const QString &connStr);
// The driver and data source of a file's connection string; false when it
// is none.
bool splitConnStr(const QString &connStr, QString *driver, QString *source);

// Opens a connection under `name` from a connection string.  Throws DbError
// (and leaves no connection of that name behind) when it cannot be opened.
QSqlDatabase open(const QString &connStr, const QString &name);
// Closes and forgets the connection `name`, if there is one.
void closeAndRemove(const QString &name);
// Throws DbError unless the connection holds all ten tables of the program.
void verifySchema(const QSqlDatabase &db);

sqlite3 *handle(const QSqlDatabase &db);
QString errorText(const QSqlError &error);
// The error of a failed Qt call as a DbError carrying SQLite's code.
DbError errorOf(const QSqlError &error);
// The last error on a handle as a DbError carrying SQLite's code.
DbError errorOf(sqlite3 *handle);

// A statement prepared on a handle, finalized when it goes.
struct FinalizeStatement {
    void operator()(sqlite3_stmt *stmt) const;
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;
// Throws DbError when SQLite refuses it.
Statement prepare(sqlite3 *handle, const QByteArray &sql);

// A code of the program's own: the driver's SQLite is not the one the
// program calls (see checkSqliteLibrary).
inline constexpr int kLibraryMismatch = -2;
// A code of the program's own: the server cannot be reached (stopped,
// network lost, refused the login).
inline constexpr int kServerUnavailable = -3;
// A code of the program's own: the server refused the program's role a
// right it needs.
inline constexpr int kServerRefused = -4;

// The operator's sentence for a database error: what happened and what to
// do, in Chinese; empty when the code has none (the text then speaks for
// itself, e.g. a trigger's own message).  The one place errors are mapped.
QString describeError(int code, const QString &text);
// True for the codes that mean the file is damaged or not a database.
bool isDamaged(int code);
// True when another program held the database past the lock wait.
bool isInUse(const DbError &error);
// Why the database refused one row for its own values, whichever engine
// said so (their failures carry the file's codes).
enum class RowRefusal {
    NotARow,      // no refusal of the row: the database failed otherwise
    Rule,         // a rule of the program's schema (a trigger): its text says why
    Duplicate,    // a value that must be unique is taken
    MissingValue, // a value that must be given is empty
    Other         // another constraint
};
RowRefusal rowRefusal(const DbError &error);

// The program hands the driver's connection handle to the SQLite C API it
// links; that is only sound when both are one library.  Throws DbError
// (kLibraryMismatch) when the driver's SQLite reports another version or
// source than `linkedVersion`/`linkedSourceId` (empty: the linked library's).
void checkSqliteLibrary(const QSqlDatabase &db, const QString &linkedVersion = QString(),
                        const QString &linkedSourceId = QString());

// How long a statement waits for another program's lock before it fails.
inline constexpr int kBusyTimeoutMs = 2000;

// While one lives (the outermost counts), the waits of all statements for
// other programs' locks add up to at most kBusyTimeoutMs: one operator
// action (a save that first checks, then writes) waits that long in all,
// not that long per statement.  `Guarded` holds one for each handler.
class LockWaitBudget {
public:
    LockWaitBudget();
    ~LockWaitBudget();
    LockWaitBudget(const LockWaitBudget &) = delete;
    LockWaitBudget &operator=(const LockWaitBudget &) = delete;
};

// What the waits for other programs' locks on a database file have cost
// this process so far, all threads together: read before and after an
// action, it tells how that action waited, whatever else kept the machine
// busy meanwhile.  (A server waits on its own: lock_timeout.)
struct LockWaitTally {
    qint64 waits = 0;    // waits that slept at least once
    qint64 gaveUp = 0;   // waits given up with the budget spent (the statement then fails as locked)
    qint64 waitedMs = 0; // time spent in those waits, by the wait's own clock
    LockWaitTally operator-(const LockWaitTally &earlier) const
    {
        return {waits - earlier.waits, gaveUp - earlier.gaveUp, waitedMs - earlier.waitedMs};
    }
};
LockWaitTally lockWaitTally();

// Writes announce themselves so that the windows can show a wait cursor
// while one runs (a write may wait for another program's lock).  The
// observer returns a token held for the length of the write.
using WriteObserver = std::function<std::shared_ptr<void>()>;
void setWriteObserver(WriteObserver observer);
class WriteScope {
public:
    WriteScope();
    WriteScope(const WriteScope &) = delete;
    WriteScope &operator=(const WriteScope &) = delete;

private:
    std::shared_ptr<void> m_token;
};

// Prepares, binds and runs a statement; throws DbError on failure.
// Transactions begin only through db::Transaction (Engine.h).
QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &params = {});

class Engine;

// A connection for the length of one call, from the engine of `connStr`:
// one it kept idle, or a new one; given back on destruction.  Queries made
// on it must be destroyed first (declare them after this).
class PrivateConnection {
public:
    explicit PrivateConnection(const QString &connStr);
    // The same from `engine` (one made for a scratch file, say).
    explicit PrivateConnection(Engine &engine);
    ~PrivateConnection();
    PrivateConnection(const PrivateConnection &) = delete;
    PrivateConnection &operator=(const PrivateConnection &) = delete;
    QSqlDatabase db() const;

private:
    Engine *m_engine;
    QString m_name;
};

} // namespace db
