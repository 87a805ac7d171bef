/*
 * Turns SQLite and driver failures into DbError, whose message is an operator's sentence with
 * SQLite's own text as a detail line, and sorts those errors into damaged, in use and the kinds of
 * refused row. It builds and takes apart "Provider=…;Data Source=…" connection strings and passes
 * opening, querying and schema checks to the Engine chosen for a string or connection. Raw handles
 * are served by prepare, errorOf and handle. PrivateConnection takes a connection name from an
 * Engine when built and gives it back when destroyed.
 */
#include "Db.h"

#include "DbLog.h"
#include "Engine.h"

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
    // An empty sentence means the code has none of its own, so the message is SQLite's text alone;
    // with no text, it is the sentence alone.
    const QString sentence = db::describeError(code, text);
    if (sentence.isEmpty())
        return text;
    return text.isEmpty() ? sentence : sentence + QStringLiteral("\n详细信息：") + text;
}

// The message is composed twice: once for runtime_error's what() and once kept as a QString.
DbError::DbError(int code, const QString &text)
    : std::runtime_error(composeMessageFor(code, text).toStdString()), m_code(code), m_detail(text),
      m_message(composeMessageFor(code, text))
{
}

namespace db {
namespace {

const QString kProviderKey = QStringLiteral("Provider=");
const QString kSourceKey = QStringLiteral(";Data Source=");

WriteObserver &writeObserver()
{
    // A function-local static, so it exists at first use; it stays default-constructed until
    // setWriteObserver, and WriteScope then takes no token.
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
    // These errors carry a complete message of their own, or there is no code to go by, so no
    // sentence is added.
    if (code == kLibraryMismatch || code == -1)
        return {};
    // This is tested before masking, because every constraint kind masks to the same
    // SQLITE_CONSTRAINT.
    if (code == SQLITE_CONSTRAINT_FOREIGNKEY)
        return QStringLiteral("该客户已被其他操作员删除，记录无法保存。请刷新客户列表后再试。");
    // The low byte is the primary code: SQLITE_IOERR_WRITE (778) masks to 10, which is
    // SQLITE_IOERR.
    switch (code & 0xff) {
    case SQLITE_OK: return QStringLiteral("数据库操作没有完成，原因不明。请重试；如果问题依旧，请重新启动程序。");
    case SQLITE_READONLY: return QStringLiteral("数据库文件是只读的，无法保存。请检查文件的权限。");
    case SQLITE_PERM: return QStringLiteral("没有访问数据库文件的权限，无法完成操作。请检查文件的权限。");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("数据库正被其他程序使用，本次操作没有完成。请稍后再试。");
    case SQLITE_FULL: return QStringLiteral("磁盘空间已满，本次修改没有保存。请释放磁盘空间后再试。");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("数据库文件已损坏，无法读取。请从备份恢复数据库：用“备份恢复”，或把 backupData "
                              "文件夹中最近的备份复制为 Data 文件夹中的 Kesh_CRM.mdb。");
    case SQLITE_IOERR: return QStringLiteral("读写数据库文件时出错，本次操作没有完成。请检查磁盘后再试。");
    case SQLITE_CANTOPEN: return QStringLiteral("无法打开数据库文件。请检查文件是否存在以及文件的权限。");
    case SQLITE_NOMEM: return QStringLiteral("内存不足，本次操作没有完成。请关闭其他程序后再试。");
    case SQLITE_TOOBIG: return QStringLiteral("查询的文字太长。请缩短后再试。");
    case SQLITE_ERROR:
        // SQLite gives this one no code of its own.
        if (text.contains(QLatin1String("pattern too complex")))
            return QStringLiteral("查询的文字太长。请缩短后再试。");
        return {};
    default: return {};
    }
}

bool isDamaged(int code)
{
    // Negative codes, such as -1 for no known code, count as neither damaged nor in use.
    return code >= 0 && ((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB);
}

bool isInUse(const DbError &error)
{
    const int code = error.code();
    return code >= 0 && ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED);
}

RowRefusal rowRefusal(const DbError &error)
{
    // Exact extended codes are matched first; any other constraint kind gives Other, and a code
    // that is not a constraint gives NotARow.
    switch (error.code()) {
    case SQLITE_CONSTRAINT_TRIGGER: return RowRefusal::Rule;
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: return RowRefusal::Duplicate;
    case SQLITE_CONSTRAINT_NOTNULL: return RowRefusal::MissingValue;
    default:
        return error.code() >= 0 && (error.code() & 0xff) == SQLITE_CONSTRAINT ? RowRefusal::Other
                                                                               : RowRefusal::NotARow;
    }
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

void checkSqliteLibrary(const QSqlDatabase &connection, const QString &linkedVersion, const QString &linkedSourceId)
{
    // Asked through the driver alone: until the answer is known, handing its
    // handle to the linked library is not safe.
    const QString version = linkedVersion.isEmpty() ? QString::fromLatin1(sqlite3_libversion()) : linkedVersion;
    const QString source = linkedSourceId.isEmpty() ? QString::fromLatin1(sqlite3_sourceid()) : linkedSourceId;
    QSqlQuery q(connection);
    QString driverVersion, driverSource;
    // If the query fails, driverVersion stays empty, so the check below fails and the message
    // names the version as unknown.
    if (q.exec(QStringLiteral("select sqlite_version(), sqlite_source_id()")) && q.next()) {
        driverVersion = q.value(0).toString();
        driverSource = q.value(1).toString();
    }
    // Both the version and the source id must agree, not the version alone.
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
    // '%' is escaped first; otherwise the '%' of "%3f" would be escaped again, turning "a?b" into
    // "a%253fb".
    path.replace(QLatin1Char('%'), QLatin1String("%25"));
    path.replace(QLatin1Char('?'), QLatin1String("%3f"));
    path.replace(QLatin1Char('#'), QLatin1String("%23"));
    return kProviderKey + QStringLiteral("QSQLITE") + kSourceKey + QStringLiteral("file://") + path
           + QStringLiteral("?mode=rw");
}

QString reportedConnStr(const QSqlDatabase &connection)
{
    return Engine::of(connection).reportedConnStr(connection);
}

bool splitConnStr(const QString &connStr, QString *driver, QString *source)
{
    if (!connStr.startsWith(kProviderKey))
        return false;
    // The driver is the text between the two keys, and the source is everything after ";Data
    // Source=".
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
    // A source that is not a URI is already the path.
    if (!source.startsWith(QStringLiteral("file:")))
        return source;
    // Five characters drop "file:"; the rest is the authority, the path and the query.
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
    return Engine::forConnStr(connStr).open(name);
}

void closeAndRemove(const QString &name)
{
    Engine::close(name);
}

void verifySchema(const QSqlDatabase &connection)
{
    Engine::of(connection).verifySchema(connection);
}

DbError errorOf(const QSqlError &error)
{
    bool ok = false;
    // A native code that is not a number gives a DbError built from the text alone.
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
    // A null statement is refused too, which is what an input of only whitespace or comments
    // yields. The error is read before finalize so that it still describes the prepare.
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
    // Any other driver's handle type is not read as a sqlite3 pointer; null is returned instead.
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

QString errorText(const QSqlError &error)
{
    // The database's own text is preferred, then the general text, then a fixed sentence, so the
    // result is never empty.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("未知的数据库错误") : text;
}

QSqlQuery exec(const QSqlDatabase &connection, const QString &sql, const QVariantList &params)
{
    return Engine::of(connection).exec(connection, sql, params);
}

PrivateConnection::PrivateConnection(const QString &connStr)
    : m_engine(&Engine::forConnStr(connStr)), m_name(m_engine->acquire())
{
}

PrivateConnection::PrivateConnection(Engine &engine) : m_engine(&engine), m_name(engine.acquire()) {}

PrivateConnection::~PrivateConnection()
{
    m_engine->release(m_name);
}

QSqlDatabase PrivateConnection::db() const
{
    // The false argument means the connection is not opened here; it is returned as acquire left
    // it.
    return QSqlDatabase::database(m_name, false);
}

} // namespace db
