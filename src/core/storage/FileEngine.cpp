#include "FileEngine.h"

#include "DbLog.h"
#include "ProgramDatabase.h"
#include "Routines.h"
#include "RowStore.h"
#include "SafeFile.h"
#include "SqlText.h"
#include "TextFold.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <sqlite3.h>

namespace db {
namespace {

// Now(): the local date and time, as the entry-time columns store it.
void nowFunction(sqlite3_context *ctx, int, sqlite3_value **)
{
    const QByteArray text = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    sqlite3_result_text(ctx, text.constData(), text.size(), SQLITE_TRANSIENT);
}

thread_local int budgetDepth = 0;
thread_local qint64 budgetSpentMs = 0;

std::atomic<qint64> tallyWaits{0};
std::atomic<qint64> tallyGaveUp{0};
std::atomic<qint64> tallyWaitedMs{0};

// SQLite calls this while another connection holds the lock it needs;
// `count` starts at 0 for each new wait.  Returning 0 gives up (SQLITE_BUSY).
int busyWait(void *, int count)
{
    thread_local QElapsedTimer clock;
    thread_local qint64 spentBefore = 0;
    thread_local qint64 tallied = 0; // of this wait, already in the tally
    if (count == 0) {
        clock.start();
        spentBefore = budgetDepth > 0 ? budgetSpentMs : 0;
        tallied = 0;
    }
    const qint64 allowed = kBusyTimeoutMs - spentBefore;
    if (allowed <= 0) { // the action's budget is spent: no wait at all
        tallyGaveUp.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    // Counted up to now, so that the wait is in the tally and the budget
    // however it ends, the last sleep before the lock came free included.
    auto countWaited = [&] {
        const qint64 waited = clock.elapsed();
        tallyWaitedMs.fetch_add(waited - tallied, std::memory_order_relaxed);
        tallied = waited;
        if (budgetDepth > 0)
            budgetSpentMs = spentBefore + waited;
        return waited;
    };
    const qint64 waited = countWaited();
    if (waited >= allowed) {
        tallyGaveUp.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    if (count == 0)
        tallyWaits.fetch_add(1, std::memory_order_relaxed);
    sqlite3_sleep(int(std::min<qint64>(count < 4 ? 5 : 25, allowed - waited)));
    countWaited();
    return 1;
}

void configure(QSqlDatabase &connection)
{
    sqlite3 *h = handle(connection);
    if (!h)
        throw DbError(QStringLiteral("数据库驱动不可用"));
    // Extended codes tell a foreign-key failure from the other constraints.
    sqlite3_extended_result_codes(h, 1);
    sqlite3_busy_handler(h, busyWait, nullptr);
    if (sqlite3_create_function_v2(h, "Now", 0, SQLITE_UTF8, nullptr, nowFunction, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        throw errorOf(h);
    // Searches find what was typed whether in full-width or half-width forms
    // and in either case, in every script.
    if (RegisterFoldingLike(h) != SQLITE_OK)
        throw errorOf(h);
    QSqlQuery q(connection);
    if (!q.exec(QStringLiteral("PRAGMA foreign_keys=ON")))
        throw errorOf(q.lastError());
}

void bindAll(sqlite3_stmt *stmt, const QVariantList &params)
{
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params[i];
        const int at = i + 1;
        int rc;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, at);
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong: rc = sqlite3_bind_int64(stmt, at, v.toLongLong()); break;
            case QMetaType::Double:
            case QMetaType::Float: rc = sqlite3_bind_double(stmt, at, v.toDouble()); break;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                rc = sqlite3_bind_blob(stmt, at, b.constData(), b.size(), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDate: {
                const QByteArray t = v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
                rc = sqlite3_bind_text(stmt, at, t.constData(), t.size(), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray t = CleanText(v.toString()).toUtf8();
                rc = sqlite3_bind_text(stmt, at, t.constData(), t.size(), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK)
            throw DbError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
    }
}

// A list's rows, stepped with SQLite's C API on the connection's handle.
class FileRows : public RowSource {
public:
    explicit FileRows(sqlite3_stmt *stmt) : m_stmt(stmt)
    {
        for (int i = 0, n = sqlite3_column_count(stmt); i < n; ++i)
            m_columns << QString::fromUtf8(sqlite3_column_name(stmt, i));
    }
    ~FileRows() override { sqlite3_finalize(m_stmt); }
    const QStringList &columns() const override { return m_columns; }
    bool read(RowStore &store, int budgetMs, int maxRows) override
    {
        QElapsedTimer clock;
        clock.start();
        for (int n = 1;; ++n) {
            const int rc = sqlite3_step(m_stmt);
            if (rc == SQLITE_ROW) {
                try {
                    store.appendFromStatement(m_stmt);
                } catch (const std::exception &e) { // out of memory, or a column too large
                    throw DbError(QString::fromLocal8Bit(e.what()));
                }
                if (budgetMs >= 0 && (n & 255) == 0 && (clock.elapsed() >= budgetMs || (maxRows >= 0 && n >= maxRows)))
                    return false;
                continue;
            }
            if (rc == SQLITE_DONE)
                return true;
            throw errorOf(sqlite3_db_handle(m_stmt));
        }
    }

private:
    sqlite3_stmt *m_stmt;
    QStringList m_columns;
};

// Values read in place, which is what makes a full read of the customers
// cheap.
class FileCursor : public CursorSource {
public:
    FileCursor(sqlite3 *h, const QByteArray &sql) : m_h(h), m_statement(prepare(h, sql)), m_stmt(m_statement.get()) {}
    void reset() override { sqlite3_reset(m_stmt); }
    bool findText(const QByteArray &text) override
    {
        sqlite3_reset(m_stmt);
        sqlite3_bind_text(m_stmt, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        return step();
    }
    bool findId(qint64 id) override
    {
        sqlite3_reset(m_stmt);
        sqlite3_bind_int64(m_stmt, 1, id);
        return step();
    }
    bool step() override
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw errorOf(m_h);
        return rc == SQLITE_ROW;
    }
    qint64 id(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    std::string_view bytes(int column) const override
    {
        return std::string_view(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column)),
                                size_t(sqlite3_column_bytes(m_stmt, column)));
    }

private:
    sqlite3 *m_h;
    Statement m_statement;
    sqlite3_stmt *m_stmt;
};

// The date indexes that the statistics and the reminder list rely on.
// data/schema.sql makes them in a new database; a file made before them gets
// them at start-up (a one-time wait on a large file).
const struct {
    const char *name;
    const char *sql;
} kDateIndexes[] = {
    {"IX_CustomFollow_CodeDate",
     "CREATE INDEX IF NOT EXISTS IX_CustomFollow_CodeDate ON T_CustomFollow (CustomCode, FollowDate)"},
    {"IX_CustomFollow_FollowDate",
     "CREATE INDEX IF NOT EXISTS IX_CustomFollow_FollowDate ON T_CustomFollow (FollowDate, FollowMan)"},
    {"IX_CustomGoodsOffer_OfferDate",
     "CREATE INDEX IF NOT EXISTS IX_CustomGoodsOffer_OfferDate ON T_CustomGoodsOffer (OfferDate)"},
    {"IX_CustomBuyGoods_BuyDate", "CREATE INDEX IF NOT EXISTS IX_CustomBuyGoods_BuyDate ON T_CustomBuyGoods (BuyDate)"},
    {"IX_CustomReturnCall_RCDate",
     "CREATE INDEX IF NOT EXISTS IX_CustomReturnCall_RCDate ON T_CustomReturnCall (RCDate)"},
    {"IX_CustomTell_TellDate", "CREATE INDEX IF NOT EXISTS IX_CustomTell_TellDate ON T_CustomTell (TellDate)"},
    {"IX_CustomTell_Open", "CREATE INDEX IF NOT EXISTS IX_CustomTell_Open ON T_CustomTell (TellDate) "
                           "WHERE (DoResult is null or trim(DoResult)='' or DoDate is null or trim(DoDate)='')"},
};

// A file that begins as an SQLite database does: when SQLite then calls it
// damaged, it is a damaged database, not a foreign file.
bool looksLikeSqliteFile(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3", 16);
}

} // namespace

LockWaitBudget::LockWaitBudget()
{
    if (budgetDepth++ == 0)
        budgetSpentMs = 0;
}

LockWaitBudget::~LockWaitBudget()
{
    --budgetDepth;
}

LockWaitTally lockWaitTally()
{
    return {tallyWaits.load(std::memory_order_relaxed), tallyGaveUp.load(std::memory_order_relaxed),
            tallyWaitedMs.load(std::memory_order_relaxed)};
}

FileEngine::FileEngine(const QString &connStr) : Engine(connStr), m_file(fileOfConnStr(connStr)) {}

QSqlDatabase FileEngine::openConnection(const QString &name)
{
    QString driver, source;
    if (!splitConnStr(connStr(), &driver, &source))
        throw DbError(QStringLiteral("连接字符串无效：") + connStr());
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw DbError(QStringLiteral("数据库驱动不可用：") + driver);

    DbError failure(QStringLiteral("无法打开数据库"));
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(driver, name);
        connection.setDatabaseName(source);
        connection.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!connection.open()) {
            failure = db::errorOf(connection.lastError());
        } else {
            try {
                checkSqliteLibrary(connection);
                configure(connection);
                return connection;
            } catch (const DbError &e) {
                failure = e;
            }
        }
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
    throw failure;
}

QString FileEngine::reportedConnStr(const QSqlDatabase &connection) const
{
    return QStringLiteral("Provider=") + connection.driverName() + QStringLiteral(";Data Source=")
           + connection.databaseName();
}

QSqlQuery FileEngine::exec(const QSqlDatabase &connection, const QString &sql, const QVariantList &params)
{
    // Preparing reads the schema, so a write may already wait for a lock here.
    std::optional<WriteScope> writing;
    if (!dblog::isRead(sql))
        writing.emplace();
    QSqlQuery q(connection);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw db::errorOf(q.lastError());
    for (const QVariant &p : params)
        q.addBindValue(CleanValue(p));
    if (!q.exec())
        throw db::errorOf(q.lastError());
    return q;
}

NewRow FileEngine::insert(const QSqlDatabase &connection, const QString &sql, const QVariantList &params,
                          const QString &)
{
    exec(connection, sql, params);
    return {QStringLiteral("rowid=?"), qlonglong(sqlite3_last_insert_rowid(handle(connection)))};
}

std::unique_ptr<RowSource> FileEngine::list(const QSqlDatabase &connection, const QString &sql,
                                            const QVariantList &params)
{
    sqlite3 *h = handle(connection);
    if (!h || !connection.isOpen())
        throw DbError(QStringLiteral("数据库未连接"));
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(h, text.constData(), text.size(), &stmt, nullptr) != SQLITE_OK) {
        const DbError error = db::errorOf(h);
        sqlite3_finalize(stmt);
        throw error;
    }
    if (!stmt)
        throw DbError(QStringLiteral("查询语句为空"));
    try {
        bindAll(stmt, params);
    } catch (...) {
        sqlite3_finalize(stmt);
        throw;
    }
    return std::make_unique<FileRows>(stmt);
}

bool FileEngine::readRow(const QSqlDatabase &connection, const QString &table, const QString &where,
                         const QVariant &key, RowStore &out, bool)
{
    // Within a transaction the read lock taken here is held until it ends:
    // no other program commits between this look and the caller's write.
    sqlite3 *h = handle(connection);
    const Statement statement = db::prepare(
        h, (QStringLiteral("select * from ") + QuotedName(table) + QStringLiteral(" where ") + where).toUtf8());
    sqlite3_stmt *stmt = statement.get();
    bindAll(stmt, {key});
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        throw db::errorOf(h);
    QStringList names;
    for (int i = 0, n = sqlite3_column_count(stmt); i < n; ++i)
        names << QString::fromUtf8(sqlite3_column_name(stmt, i));
    out.reset(names);
    out.appendFromStatement(stmt);
    return true;
}

std::unique_ptr<CursorSource> FileEngine::cursor(const QSqlDatabase &connection, const QByteArray &sql)
{
    return std::make_unique<FileCursor>(handle(connection), sql);
}

QList<QPair<QString, QString>> FileEngine::columnDefaults(const QSqlDatabase &connection, const QString &table)
{
    QList<QPair<QString, QString>> defaults;
    QSqlQuery q = exec(connection, QStringLiteral("pragma table_info(") + QuotedName(table) + QLatin1Char(')'), {});
    while (q.next())
        if (!q.value(4).isNull())
            defaults.append({q.value(1).toString(), q.value(4).toString()});
    return defaults;
}

DbError FileEngine::errorOf(const QSqlError &error, const QSqlDatabase &) const
{
    return db::errorOf(error);
}

void FileEngine::verifySchema(const QSqlDatabase &connection)
{
    static const QStringList tables = {QStringLiteral("T_CustomInfo"),     QStringLiteral("T_CustomFollow"),
                                       QStringLiteral("T_CustomLinkMan"),  QStringLiteral("T_CustomGoodsOffer"),
                                       QStringLiteral("T_CustomBuyGoods"), QStringLiteral("T_CustomReturnCall"),
                                       QStringLiteral("T_CustomTell"),     QStringLiteral("D_Dict"),
                                       QStringLiteral("D_AreaTree"),       QStringLiteral("D_UserManage")};
    QSqlQuery q = exec(connection, QStringLiteral("select lower(name) from sqlite_master where type='table'"), {});
    QStringList present;
    while (q.next())
        present << q.value(0).toString();
    for (const QString &t : tables)
        if (!present.contains(t.toLower()))
            throw DbError(QStringLiteral("数据库中缺少表 ") + t);
}

void FileEngine::addMissingIndexes(const QSqlDatabase &connection)
{
    // Only indexes are added, never a row or a column; a file that cannot
    // take them (read-only) still opens, its lists only run slower.
    QStringList have;
    {
        QSqlQuery present(connection);
        if (present.exec(QStringLiteral("select name from sqlite_master where type='index'")))
            while (present.next())
                have << present.value(0).toString();
    }                                  // no read of the schema open while it changes
    std::optional<WriteScope> waiting; // seconds on a large file, once
    for (const auto &index : kDateIndexes) {
        if (have.contains(QLatin1String(index.name)))
            continue;
        if (!waiting)
            waiting.emplace();
        QSqlQuery q(connection);
        q.exec(QString::fromLatin1(index.sql));
    }
}

bool FileEngine::explainsOpeningFailure(const DbError &error) const
{
    // A damaged database, or a driver on another SQLite, is told as such:
    // checking the configuration would not help.
    return error.code() == kLibraryMismatch || (isDamaged(error.code()) && looksLikeSqliteFile(m_file));
}

bool FileEngine::canCompact() const
{
    return true;
}

bool FileEngine::compact()
{
    return CompactDB(m_file);
}

bool FileEngine::backup(const QString &target, QString *reason)
{
    return BackupDatabase(m_file, target, reason);
}

void FileEngine::upload(const QString &file)
{
    // Copied beside the database and examined there first.
    SafeFile incoming(m_file);
    QString reason;
    if (!TakeInDatabaseFile(file, incoming, &reason)
        || !ReplaceDatabase(incoming.tempPath(), m_file, QString(), &reason))
        throw DbError(reason.isEmpty() ? QStringLiteral("数据库没有能够替换，当前的数据没有改变。") : reason);
}

bool FileEngine::restore(const RestoreRequest &request, QString *kept, QString *reason)
{
    // The chosen file is copied beside the database and examined there
    // first; the database's content is kept and replaced in one step,
    // inside the file, so that another program that has it open goes on
    // with the restored data.
    SafeFile incoming(m_file);
    if (!TakeInDatabaseFile(request.source, incoming, reason))
        return false;
    QString keep;
    if (QFileInfo::exists(m_file)) {
        if (!MakeFolder(request.keepFolder, reason))
            return false;
        keep = QDir(request.keepFolder).filePath(request.keepName);
    }
    return ReplaceDatabase(incoming.tempPath(), m_file, keep, reason, kept);
}

void FileEngine::verifyRestored(const QSqlDatabase &connection)
{
    // The file in place passes the same test as the file taken in did.
    verifyProgramDatabase(connection);
}

bool FileEngine::putBack(const QString &kept)
{
    return IsProgramDatabase(kept) && ReplaceDatabase(kept, m_file, QString(), nullptr);
}

bool FileEngine::beginTransaction(QSqlDatabase &connection, TransactionKind kind)
{
    sqlite3 *h = handle(connection);
    if (!h || !connection.isOpen())
        throw DbError(QStringLiteral("数据库未连接"));
    if (!sqlite3_get_autocommit(h))
        return false;
    // Run as statements, not through the driver's transaction calls, which
    // drop SQLite's code from their errors (a full disk would not say so).
    // With `immediate` another program's lock is met now, within the lock
    // wait, before any statement of the transaction.
    exec(connection, kind == TransactionKind::Immediate ? QStringLiteral("begin immediate") : QStringLiteral("begin"),
         {});
    return true;
}

void FileEngine::commitTransaction(QSqlDatabase &connection)
{
    exec(connection, QStringLiteral("commit"), {});
}

void FileEngine::rollbackTransaction(QSqlDatabase &connection)
{
    // SQLite may have ended it already (a full disk): nothing to undo then.
    QSqlQuery q(connection);
    q.exec(QStringLiteral("rollback"));
}

bool FileEngine::transactionActive(const QSqlDatabase &connection) const
{
    sqlite3 *h = handle(connection);
    return h && !sqlite3_get_autocommit(h);
}

std::optional<DbError> FileEngine::attempt(QSqlDatabase &, QSqlQuery &query)
{
    // A failed statement leaves SQLite's transaction open, unless SQLite
    // ended it by itself (Transaction::active tells).
    if (query.exec())
        return std::nullopt;
    const QSqlError error = query.lastError();
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (ok && (code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_TOOBIG))
        return db::errorOf(error);
    throw db::errorOf(error);
}

void FileEngine::prepareQuery(QSqlQuery &query, const QString &sql, const QString &)
{
    if (!query.prepare(sql))
        throw db::errorOf(query.lastError());
}

QVariant FileEngine::boundValue(const QVariant &value) const
{
    return CleanValue(value);
}

QVariant FileEngine::newKeyOf(QSqlQuery &query) const
{
    return query.lastInsertId();
}

} // namespace db
