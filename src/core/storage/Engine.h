#pragma once
// One interface to the program's database, wherever it lives: the embedded
// file (FileEngine: SQLite) or a PostgreSQL server in team mode
// (ServerEngine).  The engine is chosen once per connection string and owns
// everything that differs between the two: opening (and keeping) its
// connections, running statements with bound values, transactions, the rows
// that lists and scans read, the database's failures as the operator's
// sentences, and the operations on the whole database (backup, validated
// restore, upload, compaction, checking the schema, preparing an empty
// one).  Windows, editors and the record layer speak to this interface and
// never ask which engine they run on; where an engine lacks something (a
// server is not compacted), it says so or does nothing.

#include "Db.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class RowStore;

namespace db {

// The rows of one statement, read a slice at a time into a RowStore (a
// list's first screen at once, the rest from the event loop).  Destroying
// it before the last row stops the statement.
class RowSource {
public:
    virtual ~RowSource();
    virtual const QStringList &columns() const = 0;
    // Appends rows to `store` for about `budgetMs` (-1: no limit) or until
    // `maxRows` rows (-1: no limit).  True once every row is read.  Throws
    // DbError.
    virtual bool read(RowStore &store, int budgetMs, int maxRows = -1) = 0;
};

// A statement prepared once and stepped row by row (RowCursor).
class CursorSource {
public:
    virtual ~CursorSource();
    virtual void reset() = 0;
    virtual bool findText(const QByteArray &text) = 0;
    virtual bool findId(qint64 id) = 0;
    virtual bool step() = 0;
    virtual qint64 id(int column) const = 0;
    virtual std::string_view bytes(int column) const = 0;
};

// Where a row an INSERT wrote is found: a condition with one ? mark, and
// its value.  Empty when the engine cannot tell.
struct NewRow {
    QString where;
    QVariant key;
};

// A restore: the chosen file, and where the database's content is kept
// before it is replaced (`keepName` in `keepFolder`, or the next free name
// when that is taken).  `scratchFolder` takes the checked copy of the
// chosen file where the engine has no folder of its own (a server).
struct RestoreRequest {
    QString source;
    QString keepFolder;
    QString keepName;
    QString scratchFolder;
};

// How a transaction begins.
enum class TransactionKind {
    Deferred,  // locks are taken as the statements need them
    Immediate, // the write lock at once (another program's is met here, within the lock wait)
    Snapshot   // reads one consistent picture and writes nothing
};

class Transaction;
class Prepared;

class Engine {
public:
    virtual ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // The engine of the database `connStr` names: made the first time it is
    // asked for, the same one every time after.  Any thread.
    static Engine &forConnStr(const QString &connStr);
    // The engine that opened `connection`.  Throws DbError when it is not
    // an open connection of an engine.
    static Engine &of(const QSqlDatabase &connection);
    // Closes the connections the engines keep idle, when the program lets
    // go of its database.
    static void closeIdleConnections();
    // Closes and forgets the connection `name`, if there is one.
    static void close(const QString &name);

    const QString &connStr() const { return m_connStr; }

    // --- connections
    // Opens a connection named `name`.  Throws DbError and leaves nothing
    // behind.
    QSqlDatabase open(const QString &name);
    // A connection for the length of one call (PrivateConnection): one kept
    // idle, or a new one.  Its name.  Throws DbError.
    virtual QString acquire();
    // Gives it back: kept for the next call where the engine keeps any,
    // else closed.
    virtual void release(const QString &name);
    // The connection string that an open connection reports.
    virtual QString reportedConnStr(const QSqlDatabase &connection) const = 0;

    // --- statements
    // Prepares, binds and runs a statement written for the file's SQL; the
    // rows, if any, are read through the query.  Throws DbError.
    virtual QSqlQuery exec(const QSqlDatabase &connection, const QString &sql, const QVariantList &params) = 0;
    // Runs an INSERT; where the row it wrote is.  Throws DbError.
    virtual NewRow insert(const QSqlDatabase &connection, const QString &sql, const QVariantList &params,
                          const QString &quotedKey) = 0;
    // The rows of a list.  They may come on a connection of their own, which
    // sees what is committed.  Throws DbError.
    virtual std::unique_ptr<RowSource> list(const QSqlDatabase &connection, const QString &sql,
                                            const QVariantList &params) = 0;
    // Reads the one row of `table` where `where` (one ? mark: `key`) holds
    // into `out`, on the connection itself; with `forWrite`, inside a
    // transaction, nobody else writes it until the transaction ends.  False
    // when there is none.  `table` and `where` come from code.  Throws
    // DbError.
    virtual bool readRow(const QSqlDatabase &connection, const QString &table, const QString &where,
                         const QVariant &key, RowStore &out, bool forWrite) = 0;
    virtual std::unique_ptr<CursorSource> cursor(const QSqlDatabase &connection, const QByteArray &sql) = 0;
    // Each column of `table` with the default the table gives it, as SQL
    // text ("1", "'text'"); columns without one are left out.  Throws DbError.
    virtual QList<QPair<QString, QString>> columnDefaults(const QSqlDatabase &connection, const QString &table) = 0;
    // A failed call of the driver as a DbError with the code of the same
    // failure in the file, so that the operator reads one set of sentences
    // (describeError).
    virtual DbError errorOf(const QSqlError &error, const QSqlDatabase &connection) const = 0;

    // --- the whole database
    // Throws DbError unless the connection holds all ten tables of the
    // program, usable by it.
    virtual void verifySchema(const QSqlDatabase &connection) = 0;
    // Adds what a database made by an older version lacks and the program
    // relies on (indexes), never a row.  A database that cannot take them
    // still serves.
    virtual void addMissingIndexes(const QSqlDatabase &connection);
    // True when the database is empty and `prepare` may make the program's
    // tables in it.
    virtual bool canPrepare(const QSqlDatabase &connection);
    // Makes the program's tables and starter rows, the administrator with
    // `adminPasswordHash`, in one transaction.  Throws DbError.
    virtual void prepare(const QSqlDatabase &connection, const QString &adminPasswordHash);
    // True when the failure to open says what is wrong better than "check
    // the configuration" (a damaged file, an unreachable server).
    virtual bool explainsOpeningFailure(const DbError &error) const = 0;
    // True when the database is compacted by the program (compact()).
    virtual bool canCompact() const;
    // Compacts the database.  False: it is as it was.
    virtual bool compact();
    // Writes a consistent copy of the database in the file's format to
    // `target` (whole or not at all).  False: `reason` says why in the
    // operator's words, or is empty.
    virtual bool backup(const QString &target, QString *reason) = 0;
    // Replaces the database's content with that of the program's database
    // file `file` in one step; a file the program could not use is refused
    // and nothing changes.  Throws DbError.
    virtual void upload(const QString &file) = 0;
    // Checks the chosen file as the program's database, keeps the
    // database's content (its name goes to `kept`), and replaces it with
    // the file's.  False: nothing has changed, and `reason` says why.
    virtual bool restore(const RestoreRequest &request, QString *kept, QString *reason) = 0;
    // After a restore: opens the program's connection again through `open`
    // and checks the database as the restore checked the file it took in.
    // Should that fail, the content kept by the restore (`kept`; empty: no
    // restore was made) goes back where the engine can put it, and `open`
    // runs again.  Throws the first failure when the database could not
    // serve.
    void reopenAfterRestore(const QString &kept, const std::function<QSqlDatabase()> &open,
                            const std::function<void()> &close);

protected:
    explicit Engine(const QString &connStr);
    // Opens the connection; the registry of names is kept by open().
    virtual QSqlDatabase openConnection(const QString &name) = 0;
    // As verifySchema, with the checks a restored database must pass.
    virtual void verifyRestored(const QSqlDatabase &connection) = 0;
    // Puts back the content a restore kept.  False: it could not, or the
    // engine does not.
    virtual bool putBack(const QString &kept);

    // Transactions, through Transaction only.  False: the connection
    // already had one open, which the statements then belong to.  Throws
    // DbError.
    virtual bool beginTransaction(QSqlDatabase &connection, TransactionKind kind) = 0;
    // Throws DbError; CommitUncertain when the outcome cannot be known.
    virtual void commitTransaction(QSqlDatabase &connection) = 0;
    virtual void rollbackTransaction(QSqlDatabase &connection) = 0;
    virtual bool transactionActive(const QSqlDatabase &connection) const = 0;
    // Runs a prepared statement inside a transaction so that a refusal for
    // the row's own values (a constraint, a trigger, a value its column
    // cannot hold) leaves the transaction as it was: that refusal is
    // returned.  Any other failure throws.
    virtual std::optional<DbError> attempt(QSqlDatabase &connection, QSqlQuery &query) = 0;
    // Prepared statements (Prepared).
    virtual void prepareQuery(QSqlQuery &query, const QString &sql, const QString &newKey) = 0;
    virtual QVariant boundValue(const QVariant &value) const = 0;
    virtual QVariant newKeyOf(QSqlQuery &query) const = 0;

    friend class Transaction;
    friend class Prepared;

private:
    const QString m_connStr;
};

// A commit whose outcome cannot be known: the connection to the server was
// lost while it ran.
class CommitUncertain : public DbError {
public:
    explicit CommitUncertain(const DbError &cause) : DbError(cause) {}
};

// The one way a transaction begins: on construction (throws DbError), and
// ends on scope exit by rolling back unless committed.  On a connection
// that already has one open it joins it: its commit and rollback are then
// the outer one's to make.
class Transaction {
public:
    explicit Transaction(const QSqlDatabase &connection, TransactionKind kind = TransactionKind::Deferred);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool owns() const { return m_own; }
    // False once the database has ended it by itself (SQLite rolls back on a
    // full disk or an I/O error; a server's transaction fails as a whole).
    bool active() const;
    // Throws DbError (nothing committed); CommitUncertain when the server was
    // lost during the commit.
    void commit();
    void rollback();
    // Runs `statement`; a refusal for the row's own values is returned and
    // leaves the transaction as it was before the statement (so that one
    // refused row does not spoil the rest).  Any other failure throws.
    std::optional<DbError> attempt(Prepared &statement);

private:
    Engine *m_engine;
    QSqlDatabase m_db;
    bool m_own = false;
    bool m_done = false;
};

// A statement prepared once and run many times with values bound (the
// import's insert and update).
class Prepared {
public:
    // `newKey`: for an INSERT, the key column whose value newKey() gives.
    // Throws DbError.
    Prepared(const QSqlDatabase &connection, const QString &sql, const QString &newKey = QString());
    void bind(int at, const QVariant &value);
    // Runs it.  Throws DbError.
    void exec();
    // The key of the row the last run of an INSERT wrote.
    QVariant newKey();
    void finish() { m_query.finish(); }

private:
    friend class Transaction;
    Engine *m_engine;
    QSqlDatabase m_db;
    QSqlQuery m_query;
};

} // namespace db
