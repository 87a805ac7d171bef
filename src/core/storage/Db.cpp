#include "Db.h"

#include "DbLog.h"
#include "Server.h"
#include "SqlText.h"
#include "TextFold.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <sqlite3.h>

// The operator's sentence, and SQLite's own text as a detail line.
static QString composeMessageFor(int code, const QString &text)
{
    const QString sentence = db::describeError(code, text);
    if (sentence.isEmpty())
        return text;
    return text.isEmpty() ? sentence : sentence + QStringLiteral("\n详细信息：") + text;
}

DbError::DbError(int code, const QString &text)
    : std::runtime_error(composeMessageFor(code, text).toStdString()),
      m_code(code), m_detail(text), m_message(composeMessageFor(code, text))
{
}

namespace db {
namespace {

const QString kProviderKey = QStringLiteral("Provider=");
const QString kSourceKey = QStringLiteral(";Data Source=");

// Now(): the local date and time, as the entry-time columns store it.
void nowFunction(sqlite3_context *ctx, int, sqlite3_value **)
{
    const QByteArray text =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    sqlite3_result_text(ctx, text.constData(), text.size(), SQLITE_TRANSIENT);
}

thread_local int budgetDepth = 0;
thread_local qint64 budgetSpentMs = 0;

// SQLite calls this while another connection holds the lock it needs;
// `count` starts at 0 for each new wait.  Returning 0 gives up (SQLITE_BUSY).
int busyWait(void *, int count)
{
    thread_local QElapsedTimer clock;
    thread_local qint64 spentBefore = 0;
    if (count == 0) {
        clock.start();
        spentBefore = budgetDepth > 0 ? budgetSpentMs : 0;
    }
    const qint64 waited = clock.elapsed();
    if (budgetDepth > 0)
        budgetSpentMs = spentBefore + waited;
    const qint64 allowed = kBusyTimeoutMs - spentBefore;
    if (waited >= allowed)
        return 0;
    sqlite3_sleep(int(std::min<qint64>(count < 4 ? 5 : 25, allowed - waited)));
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
    if (sqlite3_create_function_v2(h, "Now", 0, SQLITE_UTF8, nullptr, nowFunction, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
        throw errorOf(h);
    // Searches find what was typed whether in full-width or half-width forms
    // and in either case, in every script.
    if (RegisterFoldingLike(h) != SQLITE_OK)
        throw errorOf(h);
    exec(connection, QStringLiteral("PRAGMA foreign_keys=ON"));
}

WriteObserver &writeObserver()
{
    static WriteObserver observer;
    return observer;
}

} // namespace

QString describeError(int code, const QString &text)
{
    if (code == -1 && text == QLatin1String("not an error"))
        code = SQLITE_OK; // the driver lost the code; its text says there was none
    if (code == kServerUnavailable)
        return QStringLiteral("无法连接数据库服务器，本次操作没有完成。请检查网络和服务器，然后重试。");
    if (code == kServerRefused)
        return QStringLiteral("数据库服务器拒绝了本次操作：当前用户没有所需的权限。请服务器管理员授予权限后再试。");
    if (code == kLibraryMismatch || code == -1)
        return {};
    if (code == SQLITE_CONSTRAINT_FOREIGNKEY)
        return QStringLiteral("该客户已被其他操作员删除，记录无法保存。请刷新客户列表后再试。");
    switch (code & 0xff) {
    case SQLITE_OK:
        return QStringLiteral("数据库操作没有完成，原因不明。请重试；如果问题依旧，请重新启动程序。");
    case SQLITE_READONLY:
        return QStringLiteral("数据库文件是只读的，无法保存。请检查文件的权限。");
    case SQLITE_PERM:
        return QStringLiteral("没有访问数据库文件的权限，无法完成操作。请检查文件的权限。");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("数据库正被其他程序使用，本次操作没有完成。请稍后再试。");
    case SQLITE_FULL:
        return QStringLiteral("磁盘空间已满，本次修改没有保存。请释放磁盘空间后再试。");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("数据库文件已损坏，无法读取。请从备份恢复数据库：用“备份恢复”，或把 backupData 文件夹中最近的备份复制为 Data 文件夹中的 Kesh_CRM.mdb。");
    case SQLITE_IOERR:
        return QStringLiteral("读写数据库文件时出错，本次操作没有完成。请检查磁盘后再试。");
    case SQLITE_CANTOPEN:
        return QStringLiteral("无法打开数据库文件。请检查文件是否存在以及文件的权限。");
    case SQLITE_NOMEM:
        return QStringLiteral("内存不足，本次操作没有完成。请关闭其他程序后再试。");
    case SQLITE_TOOBIG:
        return QStringLiteral("查询的文字太长。请缩短后再试。");
    case SQLITE_ERROR:
        // SQLite gives this one no code of its own.
        if (text.contains(QLatin1String("pattern too complex")))
            return QStringLiteral("查询的文字太长。请缩短后再试。");
        return {};
    default:
        return {};
    }
}

bool isDamaged(int code)
{
    return code >= 0 && ((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB);
}

LockWaitBudget::LockWaitBudget()
{
    if (budgetDepth++ == 0)
        budgetSpentMs = 0;
}

LockWaitBudget::~LockWaitBudget()
{
    --budgetDepth;
}

void setWriteObserver(WriteObserver observer)
{
    writeObserver() = std::move(observer);
}

WriteScope::WriteScope()
{
    if (writeObserver())
        m_token = writeObserver()();
}

void checkSqliteLibrary(const QSqlDatabase &connection, const QString &linkedVersion,
                        const QString &linkedSourceId)
{
    // Asked through the driver alone: until the answer is known, handing its
    // handle to the linked library is not safe.
    const QString version = linkedVersion.isEmpty() ? QString::fromLatin1(sqlite3_libversion()) : linkedVersion;
    const QString source = linkedSourceId.isEmpty() ? QString::fromLatin1(sqlite3_sourceid()) : linkedSourceId;
    QSqlQuery q(connection);
    QString driverVersion, driverSource;
    if (q.exec(QStringLiteral("select sqlite_version(), sqlite_source_id()")) && q.next()) {
        driverVersion = q.value(0).toString();
        driverSource = q.value(1).toString();
    }
    if (driverVersion == version && driverSource == source)
        return;
    throw DbError(kLibraryMismatch,
                  QStringLiteral("数据库驱动使用的SQLite库（版本 %1）与本程序使用的（版本 %2）不是同一个，"
                                 "无法安全地打开数据库。请重新安装本程序。")
                      .arg(driverVersion.isEmpty() ? QStringLiteral("未知") : driverVersion, version));
}

QString connStrForFile(const QString &filePath)
{
    // A URI, so that mode=rw can say that opening must never create an empty
    // file where none was.  The path stands as written; only the characters
    // that would end it or start an escape are escaped.
    QString path = filePath;
    path.replace(QLatin1Char('%'), QLatin1String("%25"));
    path.replace(QLatin1Char('?'), QLatin1String("%3f"));
    path.replace(QLatin1Char('#'), QLatin1String("%23"));
    return kProviderKey + QStringLiteral("QSQLITE") + kSourceKey + QStringLiteral("file://") + path
        + QStringLiteral("?mode=rw");
}

QString reportedConnStr(const QSqlDatabase &connection)
{
    if (isServer(connection))
        return connStrForServer({connection.hostName(), connection.port(), connection.databaseName(), connection.userName()});
    return kProviderKey + connection.driverName() + kSourceKey + connection.databaseName();
}

static bool splitConnStr(const QString &connStr, QString *driver, QString *source)
{
    if (!connStr.startsWith(kProviderKey))
        return false;
    const int at = connStr.indexOf(kSourceKey);
    if (at < 0)
        return false;
    *driver = connStr.mid(kProviderKey.size(), at - kProviderKey.size());
    *source = connStr.mid(at + kSourceKey.size());
    return true;
}

QString fileOfConnStr(const QString &connStr)
{
    QString driver, source;
    if (!splitConnStr(connStr, &driver, &source))
        return {};
    if (!source.startsWith(QStringLiteral("file:")))
        return source;
    QString path = source.mid(5);
    if (path.startsWith(QLatin1String("//")))
        path.remove(0, 2); // the empty authority
    const int query = path.indexOf(QLatin1Char('?'));
    if (query >= 0)
        path.truncate(query);
    return QUrl::fromPercentEncoding(path.toUtf8());
}

QSqlDatabase open(const QString &connStr, const QString &name)
{
    if (isServerConnStr(connStr))
        return openServer(connStr, name);
    QString driver, source;
    if (!splitConnStr(connStr, &driver, &source))
        throw DbError(QStringLiteral("连接字符串无效：") + connStr);
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw DbError(QStringLiteral("数据库驱动不可用：") + driver);

    DbError failure(QStringLiteral("无法打开数据库"));
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(driver, name);
        connection.setDatabaseName(source);
        connection.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!connection.open()) {
            failure = errorOf(connection.lastError());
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

void closeAndRemove(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase connection = QSqlDatabase::database(name, false);
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void verifySchema(const QSqlDatabase &connection)
{
    if (isServer(connection))
        return verifyServerSchema(connection);
    static const QStringList tables = {
        QStringLiteral("T_CustomInfo"),       QStringLiteral("T_CustomFollow"),
        QStringLiteral("T_CustomLinkMan"),    QStringLiteral("T_CustomGoodsOffer"),
        QStringLiteral("T_CustomBuyGoods"),   QStringLiteral("T_CustomReturnCall"),
        QStringLiteral("T_CustomTell"),       QStringLiteral("D_Dict"),
        QStringLiteral("D_AreaTree"),         QStringLiteral("D_UserManage")};
    QSqlQuery q = exec(connection, QStringLiteral(
        "select lower(name) from sqlite_master where type='table'"));
    QStringList present;
    while (q.next())
        present << q.value(0).toString();
    for (const QString &t : tables)
        if (!present.contains(t.toLower()))
            throw DbError(QStringLiteral("数据库中缺少表 ") + t);
}

DbError errorOf(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? DbError(code, errorText(error)) : DbError(errorText(error));
}

void FinalizeStatement::operator()(sqlite3_stmt *stmt) const
{
    sqlite3_finalize(stmt);
}

Statement prepare(sqlite3 *h, const QByteArray &sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (!h || sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
        const DbError error = errorOf(h);
        sqlite3_finalize(stmt);
        throw error;
    }
    return Statement(stmt);
}

DbError errorOf(sqlite3 *h)
{
    if (!h)
        return DbError(QStringLiteral("数据库未连接"));
    return DbError(sqlite3_extended_errcode(h), QString::fromUtf8(sqlite3_errmsg(h)));
}

sqlite3 *handle(const QSqlDatabase &connection)
{
    if (!connection.isValid() || !connection.driver())
        return nullptr;
    const QVariant v = connection.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

QString errorText(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("未知的数据库错误") : text;
}

// Values as the server's text columns keep them in both modes.
static QVariant serverValue(const QVariant &v)
{
    if (v.isNull())
        return v;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
        return CleanValue(v);
    }
}

static QSqlQuery execOnServer(const QSqlDatabase &connection, const QString &sql, const QVariantList &params)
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

bool begin(QSqlDatabase &connection)
{
    if (!isServer(connection))
        return connection.transaction();
    reconnectIfLost(connection);
    if (!connection.transaction())
        throw serverErrorOf(connection.lastError(), serverHandle(connection));
    return true;
}

QSqlQuery exec(const QSqlDatabase &connection, const QString &sql, const QVariantList &params)
{
    if (isServer(connection))
        return execOnServer(connection, sql, params);
    // Preparing reads the schema, so a write may already wait for a lock here.
    std::optional<WriteScope> writing;
    if (!dblog::isRead(sql))
        writing.emplace();
    QSqlQuery q(connection);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw errorOf(q.lastError());
    for (const QVariant &p : params)
        q.addBindValue(CleanValue(p));
    if (!q.exec())
        throw errorOf(q.lastError());
    return q;
}

PrivateConnection::PrivateConnection(const QString &connStr)
{
    static QAtomicInt counter;
    m_name = QStringLiteral("private-%1").arg(counter.fetchAndAddRelaxed(1));
    open(connStr, m_name);
}

PrivateConnection::~PrivateConnection()
{
    closeAndRemove(m_name);
}

QSqlDatabase PrivateConnection::db() const
{
    return QSqlDatabase::database(m_name, false);
}

} // namespace db
