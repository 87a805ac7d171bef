/*
 * Opens and configures the SQLite connections named by strings of the form "Provider=<driver>;Data
 * Source=<source>". open registers a named Qt connection, opens it as a URI with a busy timeout,
 * and adds Now(), the folding LIKE and foreign-key checks; if any step fails it removes the
 * connection again. exec prepares, binds and runs one statement, turning each failure into a
 * DbError carrying errorText's message. PrivateConnection pairs a unique name with open and
 * closeAndRemove.
 */
#include "Db.h"

#include "TextFold.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <sqlite3.h>

namespace db {
namespace {

const QString kProviderKey = QStringLiteral("Provider=");
const QString kSourceKey = QStringLiteral(";Data Source=");

// Now(): the local date and time, as the entry-time columns store it.
void nowFunction(sqlite3_context *ctx, int, sqlite3_value **)
{
    const QByteArray text =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the byte array is
    // destroyed on return.
    sqlite3_result_text(ctx, text.constData(), text.size(), SQLITE_TRANSIENT);
}

void configure(QSqlDatabase &connection)
{
    // handle gives nullptr for a connection without a SQLite driver, so configure refuses that
    // connection instead of using a null handle.
    sqlite3 *h = handle(connection);
    if (!h)
        throw DbError(QStringLiteral("数据库驱动不可用"));
    if (sqlite3_create_function_v2(h, "Now", 0, SQLITE_UTF8, nullptr, nowFunction, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(h)));
    // Searches find what was typed whether in full-width or half-width forms
    // and in either case, in every script.
    if (RegisterFoldingLike(h) != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(h)));
    // SQLite leaves foreign-key enforcement off on each new connection, so it is turned on here
    // for every one.
    exec(connection, QStringLiteral("PRAGMA foreign_keys=ON"));
}

} // namespace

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
    return kProviderKey + connection.driverName() + kSourceKey + connection.databaseName();
}

// The driver is the text between "Provider=" and the first ";Data Source=", and the source is
// everything after that; a string missing either marker gives false.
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
    QString driver, source;
    if (!splitConnStr(connStr, &driver, &source))
        throw DbError(QStringLiteral("连接字符串无效：") + connStr);
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw DbError(QStringLiteral("数据库驱动不可用：") + driver);

    QString failure;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(driver, name);
        connection.setDatabaseName(source);
        // QSQLITE_OPEN_URI makes the driver read the file: URI and its mode=rw, and the busy
        // timeout waits up to 5000 ms for a lock before failing.
        connection.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!connection.open()) {
            failure = errorText(connection.lastError());
        } else {
            try {
                configure(connection);
                return connection;
            } catch (const DbError &e) {
                failure = e.message();
            }
        }
        // The connection copy must go out of scope before removeDatabase, hence the inner block;
        // removing the name lets a later open reuse it.
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
    throw DbError(failure);
}

void closeAndRemove(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        // The false argument fetches the registered connection without opening it.
        QSqlDatabase connection = QSqlDatabase::database(name, false);
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void verifySchema(const QSqlDatabase &connection)
{
    static const QStringList tables = {
        QStringLiteral("T_CustomInfo"),       QStringLiteral("T_CustomFollow"),
        QStringLiteral("T_CustomLinkMan"),    QStringLiteral("T_CustomGoodsOffer"),
        QStringLiteral("T_CustomBuyGoods"),   QStringLiteral("T_CustomReturnCall"),
        QStringLiteral("T_CustomTell"),       QStringLiteral("D_Dict"),
        QStringLiteral("D_AreaTree"),         QStringLiteral("D_UserManage")};
    // Names are compared lower-cased, so table case does not matter; the first missing table in
    // list order is the one reported.
    QSqlQuery q = exec(connection, QStringLiteral(
        "select lower(name) from sqlite_master where type='table'"));
    QStringList present;
    while (q.next())
        present << q.value(0).toString();
    for (const QString &t : tables)
        if (!present.contains(t.toLower()))
            throw DbError(QStringLiteral("数据库中缺少表 ") + t);
}

sqlite3 *handle(const QSqlDatabase &connection)
{
    if (!connection.isValid() || !connection.driver())
        return nullptr;
    const QVariant v = connection.driver()->handle();
    // The variant's type name is checked before the cast, so a non-SQLite driver gives nullptr.
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

QString errorText(const QSqlError &error)
{
    // Prefers the database's own message, then Qt's text, then a fixed fallback, so the result is
    // never empty.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("未知的数据库错误") : text;
}

QSqlQuery exec(const QSqlDatabase &connection, const QString &sql, const QVariantList &params)
{
    QSqlQuery q(connection);
    // The params bind by position, in list order, to the ? marks.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(errorText(q.lastError()));
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (!q.exec())
        throw DbError(errorText(q.lastError()));
    return q;
}

PrivateConnection::PrivateConnection(const QString &connStr)
{
    static QAtomicInt counter;
    // The atomic counter gives the names private-0, private-1 and so on, so connections opened at
    // the same time, even on several threads, never share a name. If open throws, the constructor
    // throws too, and open has already removed the name.
    m_name = QStringLiteral("private-%1").arg(counter.fetchAndAddRelaxed(1));
    open(connStr, m_name);
}

PrivateConnection::~PrivateConnection()
{
    closeAndRemove(m_name);
}

QSqlDatabase PrivateConnection::db() const
{
    // The false argument returns the connection that open opened, without reopening it.
    return QSqlDatabase::database(m_name, false);
}

} // namespace db
