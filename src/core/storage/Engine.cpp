/*
 * Keeps one engine per connection string and a map from connection names to the engine that opened
 * them, both in a process-wide registry behind one mutex, so that Transaction and Prepared find a
 * connection's engine from the QSqlDatabase alone. Engine::open registers a name only after the
 * subclass's openConnection succeeds; Engine::close removes it before the Qt connection is closed
 * and dropped. The base class also supplies the defaults for what an engine may lack, the recovery
 * path after a restore, and the Transaction and Prepared wrappers that forward to the engine's
 * protected hooks.
 */
#include "Engine.h"

#include "FileEngine.h"
#include "ServerEngine.h"

#include <QAtomicInt>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <map>

namespace db {
namespace {

// Engines live as long as the program: a pointer to one stays valid.
struct Registry {
    QMutex lock;
    // std::map holds the engines through unique_ptr and entries are only ever added, so a
    // reference handed out by forConnStr stays valid.
    std::map<QString, std::unique_ptr<Engine>> byConnStr;
    // Every open connection of an engine, by its name.
    QHash<QString, Engine *> byConnection;
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

RowSource::~RowSource() = default;
CursorSource::~CursorSource() = default;

Engine::Engine(const QString &connStr) : m_connStr(connStr) {}

Engine::~Engine() = default;

Engine &Engine::forConnStr(const QString &connStr)
{
    Registry &r = registry();
    QMutexLocker guard(&r.lock);
    // operator[] makes an empty slot on first use; the engine kind is chosen once, under the lock,
    // so two threads asking for one string get one engine.
    std::unique_ptr<Engine> &engine = r.byConnStr[connStr];
    if (!engine) {
        if (ServerEngine::serves(connStr))
            engine = std::make_unique<ServerEngine>(connStr);
        else
            engine = std::make_unique<FileEngine>(connStr);
    }
    return *engine;
}

Engine &Engine::of(const QSqlDatabase &connection)
{
    Registry &r = registry();
    Engine *engine = nullptr;
    // A default QSqlDatabase, or one not opened through Engine::open, has no entry and throws
    // DbError.
    if (connection.isValid()) {
        QMutexLocker guard(&r.lock);
        engine = r.byConnection.value(connection.connectionName());
    }
    if (!engine)
        throw DbError(QStringLiteral("数据库未连接"));
    return *engine;
}

void Engine::closeIdleConnections()
{
    ServerEngine::closeIdle();
}

QSqlDatabase Engine::open(const QString &name)
{
    // openConnection throws on failure, so only a connection that opened is registered.
    QSqlDatabase connection = openConnection(name);
    Registry &r = registry();
    QMutexLocker guard(&r.lock);
    r.byConnection.insert(name, this);
    return connection;
}

void Engine::close(const QString &name)
{
    {
        Registry &r = registry();
        QMutexLocker guard(&r.lock);
        // Dropped from the registry first, so Engine::of fails for this name at once, even when Qt
        // holds no such connection.
        r.byConnection.remove(name);
    }
    if (!QSqlDatabase::contains(name))
        return;
    {
        // The inner scope ends this QSqlDatabase copy before removeDatabase, which warns when a
        // copy of the connection is still alive.
        QSqlDatabase connection = QSqlDatabase::database(name, false);
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QString Engine::acquire()
{
    // A process-wide atomic counter gives unique names across threads, e.g. "private-0",
    // "private-1"; the base class keeps none idle, so release closes each one.
    static QAtomicInt counter;
    const QString name = QStringLiteral("private-%1").arg(counter.fetchAndAddRelaxed(1));
    open(name);
    return name;
}

void Engine::release(const QString &name)
{
    close(name);
}

// Base defaults: an engine that does not override these adds nothing, cannot prepare a database,
// does not compact (compact reports nothing changed as success) and cannot put back kept content.
void Engine::addMissingIndexes(const QSqlDatabase &) {}

bool Engine::canPrepare(const QSqlDatabase &)
{
    return false;
}

void Engine::prepare(const QSqlDatabase &, const QString &)
{
    throw DbError(QStringLiteral("这个数据库不能由本程序建立。"));
}

bool Engine::canCompact() const
{
    return false;
}

bool Engine::compact()
{
    return true;
}

bool Engine::putBack(const QString &)
{
    return false;
}

void Engine::reopenAfterRestore(const QString &kept, const std::function<QSqlDatabase()> &open,
                                const std::function<void()> &close)
{
    // An empty kept means no restore was made, so the plain schema check applies; otherwise the
    // stricter check for restored databases.
    auto reopen = [&] {
        const QSqlDatabase connection = open();
        if (kept.isEmpty())
            verifySchema(connection);
        else
            verifyRestored(connection);
    };
    // The first failure is kept and rethrown at the end, even when putting back and reopening
    // succeed; a failure of that second reopen is swallowed after closing.
    std::optional<DbError> failure;
    try {
        reopen();
        return;
    } catch (const DbError &e) {
        failure = e;
    } catch (...) {
        failure = DbError(QStringLiteral("发生未知错误"));
    }
    close();
    // The database put in place cannot serve: what the restore replaced
    // goes back, so that the program keeps working.
    if (!kept.isEmpty() && putBack(kept)) {
        try {
            reopen();
        } catch (...) {
            close();
        }
    }
    throw *failure;
}

// ---------------------------------------------------------------------------

Transaction::Transaction(const QSqlDatabase &connection, TransactionKind kind)
    : m_engine(&Engine::of(connection)), m_db(connection)
{
    // False when the connection already has a transaction; m_own then stays false and this object
    // neither commits nor rolls back.
    m_own = m_engine->beginTransaction(m_db, kind);
}

Transaction::~Transaction()
{
    if (m_own && !m_done)
        m_engine->rollbackTransaction(m_db);
}

bool Transaction::active() const
{
    return m_engine->transactionActive(m_db);
}

void Transaction::commit()
{
    if (m_own && !m_done) {
        // A commit may wait for another program's readers.
        WriteScope writing;
        // If this throws, m_done stays false and the destructor rolls back; for a joined
        // transaction commit only marks it done.
        m_engine->commitTransaction(m_db);
    }
    m_done = true;
}

void Transaction::rollback()
{
    if (m_own && !m_done)
        m_engine->rollbackTransaction(m_db);
    m_done = true;
}

std::optional<DbError> Transaction::attempt(Prepared &statement)
{
    return m_engine->attempt(m_db, statement.m_query);
}

Prepared::Prepared(const QSqlDatabase &connection, const QString &sql, const QString &newKey)
    : m_engine(&Engine::of(connection)), m_db(connection), m_query(connection)
{
    m_engine->prepareQuery(m_query, sql, newKey);
}

void Prepared::bind(int at, const QVariant &value)
{
    // The engine converts each value to what its driver binds.
    m_query.bindValue(at, m_engine->boundValue(value));
}

void Prepared::exec()
{
    if (!m_query.exec())
        throw m_engine->errorOf(m_query.lastError(), m_db);
}

QVariant Prepared::newKey()
{
    return m_engine->newKeyOf(m_query);
}

} // namespace db
