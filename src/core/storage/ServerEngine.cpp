#include "ServerEngine.h"

#include "DbLog.h"
#include "ProgramDatabase.h"
#include "RowStore.h"
#include "SafeFile.h"
#include "Server.h"
#include "ServerCopy.h"
#include "ServerRows.h"
#include "SqlText.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <libpq-fe.h>
#include <vector>

namespace db {
namespace {

// Values as the server's text columns keep them in both modes.
QVariant serverValue(const QVariant &v)
{
    if (v.isNull())
        return v;
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default: return CleanValue(v);
    }
}

// Connections kept for the next call.  Qt's connections belong to the
// thread that opened them, so only the program's main thread keeps any.
struct IdleConnection {
    const ServerEngine *engine;
    QString password; // in memory only, as the connection itself holds it
    QString name;
};
constexpr size_t kIdleConnections = 4;

std::vector<IdleConnection> &idleConnections()
{
    static std::vector<IdleConnection> idle;
    return idle;
}

bool keepsIdleConnections()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void closeIdleNow()
{
    std::vector<IdleConnection> idle;
    idle.swap(idleConnections());
    for (const IdleConnection &c : idle)
        Engine::close(c.name);
}

// One statement of the transaction's own on the connection itself, never
// through a reconnect: a new connection would carry on outside the
// transaction.
void runDirectly(PGconn *h, const char *sql)
{
    PGresult *r = PQexec(h, sql);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char *primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        const DbError error = serverErrorOf(h, PQresultErrorField(r, PG_DIAG_SQLSTATE),
                                            QString::fromUtf8(primary ? primary : PQerrorMessage(h)).trimmed());
        PQclear(r);
        throw error;
    }
    PQclear(r);
}

// Read through the driver: not forward-only, or the driver would hold the
// connection until every row is read, and the import writes between lookups.
class ServerCursor : public CursorSource {
public:
    ServerCursor(const QSqlDatabase &connection, const QByteArray &sql) : m_query(connection)
    {
        if (!m_query.prepare(serverSql(QString::fromUtf8(sql))))
            throw serverErrorOf(m_query.lastError());
    }
    void reset() override { m_query.finish(); }
    bool findText(const QByteArray &text) override
    {
        m_query.bindValue(0, QString::fromUtf8(text));
        return run();
    }
    bool findId(qint64 id) override
    {
        m_query.bindValue(0, id);
        return run();
    }
    bool step() override
    {
        if (!m_query.isActive())
            return run();
        return fetch();
    }
    qint64 id(int column) const override { return m_query.value(column).toLongLong(); }
    std::string_view bytes(int column) const override
    {
        const QByteArray &cell = m_cells[size_t(column)];
        return std::string_view(cell.constData(), size_t(cell.size()));
    }

private:
    bool run()
    {
        if (!m_query.exec())
            throw serverErrorOf(m_query.lastError());
        return fetch();
    }
    bool fetch()
    {
        if (!m_query.next())
            return false;
        m_cells.resize(size_t(m_query.record().count()));
        for (size_t c = 0; c < m_cells.size(); ++c)
            m_cells[c] = m_query.value(int(c)).toString().toUtf8();
        return true;
    }

    QSqlQuery m_query;
    std::vector<QByteArray> m_cells;
};

bool fail(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return false;
}

} // namespace

ServerEngine::ServerEngine(const QString &connStr) : Engine(connStr) {}

bool ServerEngine::serves(const QString &connStr)
{
    return isServerConnStr(connStr);
}

void ServerEngine::closeIdle()
{
    ServerReader::closeIdle();
    if (keepsIdleConnections())
        closeIdleNow();
}

QSqlDatabase ServerEngine::openConnection(const QString &name)
{
    return openServer(connStr(), name);
}

QString ServerEngine::acquire()
{
    // Every RunSQL and every check of a right would otherwise log in anew.
    if (keepsIdleConnections()) {
        std::vector<IdleConnection> &idle = idleConnections();
        const QString password = typedServerPassword();
        for (size_t i = idle.size(); i-- > 0;) {
            if (idle[i].engine != this || idle[i].password != password)
                continue;
            const QString name = idle[i].name;
            idle.erase(idle.begin() + qsizetype(i));
            QSqlDatabase c = QSqlDatabase::database(name, false);
            PGconn *h = serverHandle(c);
            if (c.isOpen() && h && idleConnectionAlive(h) && PQtransactionStatus(h) == PQTRANS_IDLE) {
                try {
                    reconnectIfLost(c); // the session's settings as the program needs them
                    return name;
                } catch (const DbError &) {
                }
            }
            // Ended by the server meanwhile: a new one is opened instead.
            Engine::close(name);
        }
    }
    return Engine::acquire();
}

void ServerEngine::release(const QString &name)
{
    if (keepsIdleConnections()) {
        const QSqlDatabase c = QSqlDatabase::database(name, false);
        PGconn *h = serverHandle(c);
        // Only a connection as a new one would be: nothing left running, no
        // transaction left open.
        if (c.isOpen() && h && PQstatus(h) == CONNECTION_OK && PQtransactionStatus(h) == PQTRANS_IDLE) {
            static const bool closedAtExit = [] {
                qAddPostRoutine(closeIdleNow);
                return true;
            }();
            Q_UNUSED(closedAtExit);
            std::vector<IdleConnection> &idle = idleConnections();
            idle.push_back({this, c.password(), name});
            while (idle.size() > kIdleConnections) {
                const QString oldest = idle.front().name;
                idle.erase(idle.begin());
                Engine::close(oldest);
            }
            return;
        }
    }
    Engine::release(name);
}

QString ServerEngine::reportedConnStr(const QSqlDatabase &connection) const
{
    return connStrForServer(
        {connection.hostName(), connection.port(), connection.databaseName(), connection.userName()});
}

QSqlQuery ServerEngine::exec(const QSqlDatabase &connection, const QString &sql, const QVariantList &params)
{
    std::optional<WriteScope> writing;
    if (!dblog::isRead(sql))
        writing.emplace();
    QSqlDatabase c = connection;
    reconnectIfLost(c);
    // Not forward-only: the rows are read at once and the connection is free
    // for the next statement.
    QSqlQuery q(c);
    const QString text = serverSql(sql);
    if (params.isEmpty()) {
        if (!q.exec(text))
            throw serverErrorOf(q.lastError(), serverHandle(c));
        return q;
    }
    if (!q.prepare(text))
        throw serverErrorOf(q.lastError(), serverHandle(c));
    for (const QVariant &p : params)
        q.addBindValue(serverValue(p));
    if (!q.exec())
        throw serverErrorOf(q.lastError(), serverHandle(c));
    return q;
}

NewRow ServerEngine::insert(const QSqlDatabase &connection, const QString &sql, const QVariantList &params,
                            const QString &quotedKey)
{
    QSqlQuery q = exec(connection, sql + QStringLiteral(" returning ") + quotedKey, params);
    if (!q.next())
        return {};
    return {quotedKey + QStringLiteral("=?"), q.value(0)};
}

std::unique_ptr<RowSource> ServerEngine::list(const QSqlDatabase &connection, const QString &sql,
                                              const QVariantList &params)
{
    // A connection of the list's own while it loads (ServerReader), so that
    // the program's connection stays free for other statements.
    return std::make_unique<ServerRows>(std::make_unique<ServerReader>(connection), serverSql(sql), params);
}

bool ServerEngine::readRow(const QSqlDatabase &connection, const QString &table, const QString &where,
                           const QVariant &key, RowStore &out, bool forWrite)
{
    // For a write the row stays locked until the transaction ends, so that
    // nobody writes between this look and the caller's write.
    QSqlDatabase c = connection;
    reconnectIfLost(c);
    ServerRows rows(serverHandle(c),
                    serverSql(QStringLiteral("select * from ") + QuotedName(table) + QStringLiteral(" where ") + where
                              + (forWrite ? QStringLiteral(" for update") : QString())),
                    {key});
    out.reset(rows.columns());
    rows.read(out, -1);
    return out.rowCount() > 0;
}

std::unique_ptr<CursorSource> ServerEngine::cursor(const QSqlDatabase &connection, const QByteArray &sql)
{
    return std::make_unique<ServerCursor>(connection, sql);
}

QList<QPair<QString, QString>> ServerEngine::columnDefaults(const QSqlDatabase &connection, const QString &table)
{
    QList<QPair<QString, QString>> defaults;
    QSqlQuery q = exec(connection,
                       QStringLiteral("select column_name, column_default from information_schema.columns "
                                      "where table_schema = current_schema() and table_name = ?"),
                       {table.toLower()});
    static const QRegularExpression cast(QStringLiteral("::[a-z ]+$")); // '...'::text
    while (q.next()) {
        if (q.value(1).isNull())
            continue;
        QString d = q.value(1).toString();
        d.remove(cast);
        defaults.append({q.value(0).toString(), d});
    }
    return defaults;
}

DbError ServerEngine::errorOf(const QSqlError &error, const QSqlDatabase &connection) const
{
    return serverErrorOf(error, serverHandle(connection));
}

void ServerEngine::verifySchema(const QSqlDatabase &connection)
{
    verifyServerSchema(connection);
}

bool ServerEngine::canPrepare(const QSqlDatabase &connection)
{
    // A database that holds anything (also tables this role may not read)
    // is never offered.
    return serverDatabaseObjects(connection).isEmpty();
}

void ServerEngine::prepare(const QSqlDatabase &connection, const QString &adminPasswordHash)
{
    prepareServer(connection, adminPasswordHash);
}

bool ServerEngine::explainsOpeningFailure(const DbError &) const
{
    // A server that cannot be reached, or refuses, says why.
    return true;
}

bool ServerEngine::backup(const QString &target, QString *reason)
{
    try {
        PrivateConnection connection(connStr());
        SnapshotServer(connection.db(), target);
        return true;
    } catch (const DbError &e) {
        dblog::traceFailure("BackupServer", QStringLiteral("select"));
        return fail(reason, e.message());
    } catch (...) {
        dblog::traceFailure("BackupServer", QStringLiteral("select"));
        return false;
    }
}

void ServerEngine::upload(const QString &file)
{
    PrivateConnection connection(connStr());
    UploadDatabaseFile(file, connection.db());
}

bool ServerEngine::restore(const RestoreRequest &request, QString *kept, QString *reason)
{
    // The chosen file is copied and examined first, as for the file; the
    // server's rows are kept in a file, then replaced by the file's in one
    // transaction.
    const QString scratch = request.scratchFolder.isEmpty() ? request.keepFolder : request.scratchFolder;
    SafeFile incoming(QDir(scratch).filePath(request.keepName));
    if (!TakeInDatabaseFile(request.source, incoming, reason) || !MakeFolder(request.keepFolder, reason))
        return false;
    // One kept in the same second stays.
    const QString keep = UnusedFileName(QDir(request.keepFolder).filePath(request.keepName));
    bool keptMade = false;
    try {
        PrivateConnection connection(connStr());
        SnapshotServer(connection.db(), keep);
        keptMade = true;
        UploadDatabaseFile(incoming.tempPath(), connection.db());
    } catch (const DbError &e) {
        dblog::traceFailure("RestoreServer", QStringLiteral("copy"));
        if (keptMade) // nothing changed: nothing to keep
            QFile::remove(keep);
        return fail(reason, e.message());
    } catch (...) {
        dblog::traceFailure("RestoreServer", QStringLiteral("copy"));
        if (keptMade)
            QFile::remove(keep);
        return false;
    }
    if (kept)
        *kept = keep;
    return true;
}

void ServerEngine::verifyRestored(const QSqlDatabase &connection)
{
    // The file was checked before it went up (UploadDatabaseFile).
    verifySchema(connection);
}

bool ServerEngine::beginTransaction(QSqlDatabase &connection, TransactionKind kind)
{
    // A connection lost meanwhile is opened again first, so that the
    // statements that follow are not run one by one outside any transaction.
    reconnectIfLost(connection);
    PGconn *h = serverHandle(connection);
    if (!h)
        throw DbError(QStringLiteral("数据库未连接"));
    if ((PQtransactionStatus(h) == PQTRANS_INTRANS || PQtransactionStatus(h) == PQTRANS_INERROR))
        return false;
    if (kind == TransactionKind::Snapshot) {
        runDirectly(h, "begin transaction isolation level repeatable read read only");
        return true;
    }
    if (!connection.transaction())
        throw serverErrorOf(connection.lastError(), h);
    return true;
}

void ServerEngine::commitTransaction(QSqlDatabase &connection)
{
    // A server answers COMMIT of a failed transaction by rolling it back,
    // which the driver reports as a failure.
    if (connection.commit())
        return;
    const DbError error = serverErrorOf(connection.lastError(), serverHandle(connection));
    if (error.code() == kServerUnavailable)
        throw CommitUncertain(error);
    throw error;
}

void ServerEngine::rollbackTransaction(QSqlDatabase &connection)
{
    connection.rollback();
}

bool ServerEngine::transactionActive(const QSqlDatabase &connection) const
{
    PGconn *h = serverHandle(connection);
    return h && PQstatus(h) == CONNECTION_OK && PQtransactionStatus(h) == PQTRANS_INTRANS;
}

std::optional<DbError> ServerEngine::attempt(QSqlDatabase &connection, QSqlQuery &query)
{
    // A failed statement spoils the whole transaction unless it ran inside
    // a savepoint.
    PGconn *h = serverHandle(connection);
    if (!h)
        throw DbError(QStringLiteral("数据库未连接"));
    runDirectly(h, "savepoint attempted_row");
    if (query.exec()) {
        runDirectly(h, "release savepoint attempted_row");
        return std::nullopt;
    }
    const QSqlError error = query.lastError();
    const QString state = error.nativeErrorCode();
    // The row's own values: a constraint, a value the column cannot hold,
    // a trigger's refusal.
    if (!state.startsWith(QLatin1String("22")) && !state.startsWith(QLatin1String("23"))
        && state != QLatin1String("P0001"))
        throw serverErrorOf(error, h);
    runDirectly(h, "rollback to savepoint attempted_row");
    return serverErrorOf(error, h);
}

void ServerEngine::prepareQuery(QSqlQuery &query, const QString &sql, const QString &newKey)
{
    // The new key comes back with the insert itself.
    const QString text = newKey.isEmpty() ? sql : sql + QStringLiteral(" returning ") + newKey;
    if (!query.prepare(serverSql(text)))
        throw serverErrorOf(query.lastError());
}

QVariant ServerEngine::boundValue(const QVariant &value) const
{
    return serverValue(value);
}

QVariant ServerEngine::newKeyOf(QSqlQuery &query) const
{
    return query.next() ? query.value(0) : QVariant();
}

} // namespace db
