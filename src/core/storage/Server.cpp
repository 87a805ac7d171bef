/*
 * Connects the program to a PostgreSQL server through Qt's QPSQL driver and lets it run statements
 * written for SQLite there. A connection string carries host, port, database and user with
 * percent-escaped values, while the typed password lives only in a process-wide static. openServer
 * builds the connection, then configureSession checks how literals are read and sets the time
 * zone; reconnectIfLost repeats that check on an open session or reopens a lost one. serverSql
 * rewrites each SQLite statement into the server's dialect, serverSchemaSql and serverFunctions
 * give the server SQLite's types and functions, and serverErrorOf turns SQLSTATE codes into SQLite
 * result codes. prepareServer fills an empty database and verifyServerSchema checks an existing
 * one.
 */
#include "Server.h"

#include "DbLog.h"
#include "Engine.h"
#include "SqlText.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QUrl>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace db {
namespace {

// The prefix that marks a server connection string; isServerConnStr and connStrForServer both rely
// on it, so strings built with another prefix no longer read as server strings.
const QString kServerProvider = QStringLiteral("Provider=QPSQL");

QString &serverPassword()
{
    // Held only in memory for the process and never written into the connection string;
    // setServerPassword replaces it and openServer passes it on only when it is non-empty.
    static QString password;
    return password;
}

// Values of the connection string never hold its separators.
QString encodeValue(const QString &value)
{
    // '%' is escaped first, otherwise the "%3B" written for a ';' would have its '%' escaped
    // again. Example: "a;b=50%" becomes "a%3Bb%3D50%25", which decodeValue turns back.
    QString v = value;
    v.replace(QLatin1Char('%'), QLatin1String("%25"));
    v.replace(QLatin1Char(';'), QLatin1String("%3B"));
    v.replace(QLatin1Char('='), QLatin1String("%3D"));
    return v;
}

QString decodeValue(const QString &value)
{
    // Decodes every %XX sequence, so a value written by encodeValue comes back unchanged.
    return QUrl::fromPercentEncoding(value.toUtf8());
}

DbError unavailable(const QString &detail)
{
    return DbError(kServerUnavailable, detail);
}

// Thrown by configureSession and reconnectIfLost when the session will not read string literals as
// written.
const QString kLiteralsRefused = QStringLiteral(
    "数据库服务器不接受本程序必需的设置 standard_conforming_strings = on（按字面读取文字）。"
    "为了不写错数据，本程序不使用这个连接。请服务器管理员检查服务器（或连接池）的设置。");

// One statement of the session's set-up on the client library; false when
// the server refused it.
bool runSetting(PGconn *conn, const char *sql, const QByteArray &value = QByteArray())
{
    // With a null value no parameter is sent, so the same helper also runs plain SET statements.
    const char *values[] = {value.constData()};
    PGresult *r = PQexecParams(conn, sql, value.isNull() ? 0 : 1, nullptr, value.isNull() ? nullptr : values, nullptr,
                               nullptr, 0);
    // A select such as set_config returns rows and a SET returns none, so either status counts as
    // success; the result is cleared on both paths.
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
}

// Once Qt has read a session's way with literals (when it opens), its bound
// values depend on it: a session that does not read them as written from
// the start is not used at all.
void configureServer(QSqlDatabase &c)
{
    PGconn *h = serverHandle(c);
    // A connection whose driver exposes no PGconn can be neither checked nor configured, so it is
    // refused like a missing driver.
    if (!h)
        throw DbError(QStringLiteral("数据库驱动不可用：QPSQL"));
    configureSession(h);
}

} // namespace

bool readsLiteralsAsWritten(PGconn *conn)
{
    // The value comes from the parameters the server reports to the client library, so no query is
    // sent; a parameter that was never reported reads as null and counts as off.
    const char *value = PQparameterStatus(conn, "standard_conforming_strings");
    return value && qstrcmp(value, "on") == 0;
}

void configureSession(PGconn *conn)
{
    if (!readsLiteralsAsWritten(conn))
        throw DbError(kLiteralsRefused);
    // Local times are the operator's; a zone the server does not know is
    // given as the offset of now.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // The zone goes to set_config as a bound parameter. The fallback sends a fixed interval: an
    // offset of 28800 seconds becomes set time zone interval followed by the quoted text "28800
    // seconds". Its outcome is not checked, so a refusal there leaves the server's own zone in
    // place.
    if (zone.isEmpty() || !runSetting(conn, "select set_config('TimeZone', $1, false)", zone))
        runSetting(conn, (QStringLiteral("set time zone interval ")
                          + QuotedStr(QStringLiteral("%1 seconds").arg(QDateTime::currentDateTime().offsetFromUtc())))
                             .toUtf8()
                             .constData());
}

const QStringList &programTables()
{
    // The program's ten tables. verifyServerSchema requires each of them, and resetServerKeys
    // walks them in this order, skipping D_UserManage.
    static const QStringList tables = {QStringLiteral("T_CustomInfo"),     QStringLiteral("T_CustomFollow"),
                                       QStringLiteral("T_CustomLinkMan"),  QStringLiteral("T_CustomGoodsOffer"),
                                       QStringLiteral("T_CustomBuyGoods"), QStringLiteral("T_CustomReturnCall"),
                                       QStringLiteral("T_CustomTell"),     QStringLiteral("D_Dict"),
                                       QStringLiteral("D_AreaTree"),       QStringLiteral("D_UserManage")};
    return tables;
}

static QString readResource(const QString &path)
{
    QFile f(path);
    // The scripts are read from the program's Qt resources; a missing one throws instead of
    // yielding an empty script.
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("程序缺少数据库脚本 ") + path);
    return QString::fromUtf8(f.readAll());
}

QString schemaScript()
{
    return readResource(QStringLiteral(":/data/schema.sql"));
}
QString rowsScript()
{
    return readResource(QStringLiteral(":/data/rows.sql"));
}

QStringList splitScript(const QString &script)
{
    // Splits a script at semicolons outside single-quoted text and drops -- comments and empty
    // statements. Example: "insert into t values('a;b'); -- x\nselect 1" gives "insert into t
    // values('a;b')" and "select 1". A doubled quote toggles the state twice, so '' inside a
    // literal leaves it unchanged.
    QStringList out;
    QString current;
    bool quoted = false;
    for (int i = 0; i < script.size(); ++i) {
        const QChar ch = script[i];
        if (!quoted && ch == QLatin1Char('-') && i + 1 < script.size() && script[i + 1] == QLatin1Char('-')) {
            // The comment runs up to the newline, and the loop's ++i then steps past that newline.
            // A '\n' is added in its place so the lines on either side stay apart.
            while (i < script.size() && script[i] != QLatin1Char('\n'))
                ++i;
            current += QLatin1Char('\n');
            continue;
        }
        if (ch == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && ch == QLatin1Char(';')) {
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
            continue;
        }
        current += ch;
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

QString connStrForServer(const ServerSettings &s)
{
    // The password is left out; it travels only through setServerPassword. The port is a number
    // and needs no escaping. Example: host "db;1" gives "...;Host=db%3B1;Port=5432;...".
    return kServerProvider + QStringLiteral(";Host=") + encodeValue(s.host) + QStringLiteral(";Port=")
           + QString::number(s.port) + QStringLiteral(";Database=") + encodeValue(s.database) + QStringLiteral(";User=")
           + encodeValue(s.user);
}

bool isServerConnStr(const QString &connStr)
{
    // The prefix includes its ';', so "Provider=QPSQL" followed by other letters does not count.
    return connStr.startsWith(kServerProvider + QLatin1Char(';'));
}

ServerSettings serverOfConnStr(const QString &connStr)
{
    // Anything that is not a server string yields default settings, which openServer then tests
    // with isValid.
    ServerSettings s;
    if (!isServerConnStr(connStr))
        return s;
    const QStringList parts = connStr.split(QLatin1Char(';'));
    for (const QString &part : parts) {
        // A part with no '=' or with nothing before it, such as the empty text after a trailing
        // ';', is skipped. Keys are trimmed and compared in lower case, so "HOST=" also works.
        // Unknown keys, including Provider, are ignored, and a port that is not a number becomes 0
        // through toInt.
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = part.left(eq).trimmed().toLower();
        const QString value = decodeValue(part.mid(eq + 1));
        if (key == QLatin1String("host"))
            s.host = value;
        else if (key == QLatin1String("port"))
            s.port = value.toInt();
        else if (key == QLatin1String("database"))
            s.database = value;
        else if (key == QLatin1String("user"))
            s.user = value;
    }
    return s;
}

bool isServer(const QSqlDatabase &c)
{
    return c.isValid() && c.driverName() == QLatin1String("QPSQL");
}

void setServerPassword(const QString &password)
{
    serverPassword() = password;
}

QString typedServerPassword()
{
    return serverPassword();
}

QSqlDatabase openServer(const QString &connStr, const QString &name)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw DbError(QStringLiteral("数据库驱动不可用：QPSQL"));
    const ServerSettings s = serverOfConnStr(connStr);
    if (!s.isValid())
        throw DbError(QStringLiteral("数据库服务器的设置不完整：请填写服务器、端口、数据库和用户。"));
    // The default failure is replaced on each path below: by the driver's text when open fails, or
    // by configureServer's error. The inner block ends c's life before removeDatabase, so Qt does
    // not see the connection still in use.
    DbError failure(QStringLiteral("无法连接数据库服务器"));
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        c.setHostName(s.host);
        c.setPort(s.port);
        c.setDatabaseName(s.database);
        c.setUserName(s.user);
        if (!serverPassword().isEmpty())
            c.setPassword(serverPassword());
        // connect_timeout limits to 5 seconds how long an unreachable host blocks. options hands
        // kSessionOptions to the server as startup settings for the session, and application_name
        // labels the session on the server.
        c.setConnectOptions(QStringLiteral("sslmode=prefer;connect_timeout=5;application_name=VarokeCRM;options='%1'")
                                .arg(QLatin1String(kSessionOptions)));
        // On success the connection is returned still registered under name. On any failure it is
        // closed and removed, so the same name can be opened again.
        if (!c.open()) {
            failure = unavailable(errorText(c.lastError()));
        } else {
            try {
                configureServer(c);
                return c;
            } catch (const DbError &e) {
                failure = e;
            }
        }
        c.close();
    }
    QSqlDatabase::removeDatabase(name);
    throw failure;
}

PGconn *serverHandle(const QSqlDatabase &c)
{
    if (!isServer(c) || !c.driver())
        return nullptr;
    const QVariant v = c.driver()->handle();
    // The driver hands the handle out as a QVariant. The pointer is read out only when the type
    // name matches one of the two accepted spellings; anything else gives nullptr.
    if (!v.isValid() || (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(v.constData());
}

bool idleConnectionAlive(PGconn *h)
{
    // A connection the server ended while it sat idle (a restart, an
    // administrator) says so only once its input is read: the server's
    // last message first, then the end.  Reading what has arrived does not
    // wait.
    for (int i = 0; i < 2 && PQstatus(h) == CONNECTION_OK && PQtransactionStatus(h) == PQTRANS_IDLE; ++i)
        PQconsumeInput(h);
    // Inside a transaction or while a result is pending nothing is read, so such a session is
    // judged by its status alone. The loop stops as soon as the status is no longer OK.
    return PQstatus(h) == CONNECTION_OK;
}

void reconnectIfLost(QSqlDatabase &c)
{
    PGconn *h = serverHandle(c);
    if (c.isOpen() && h && idleConnectionAlive(h)) {
        // Something run in the session (a server-side function, say) may
        // have turned the setting off; Qt's bound values rely on it.
        // (A failed transaction runs nothing until it ends.)
        if (!readsLiteralsAsWritten(h) && PQtransactionStatus(h) != PQTRANS_INERROR) {
            qCWarning(lcDb, "server session stopped reading literals as written; setting it back");
            // The parameter is read back after SET, since Qt's bound values depend on the server's
            // report of it, not only on the command's status. Either check failing refuses the
            // session.
            if (!runSetting(h, "set standard_conforming_strings = on") || !readsLiteralsAsWritten(h))
                throw DbError(kLiteralsRefused);
        }
        return;
    }
    qCWarning(lcDb, "server connection lost; reconnecting");
    // A lost or handle-less session is reopened on the same connection object with its stored
    // settings and configured again. If configuring fails, the connection is closed so a half-set
    // session is not left open, and the error goes to the caller.
    c.close();
    if (!c.open())
        throw unavailable(errorText(c.lastError()));
    try {
        configureServer(c);
    } catch (...) {
        c.close();
        throw;
    }
}

// A statement the translator cannot carry over faithfully is refused
// rather than sent with another meaning.
static DbError untranslatable(const QString &what)
{
    return DbError(QStringLiteral("程序的语句无法在数据库服务器上执行：%1").arg(what));
}

QString serverSql(const QString &sql)
{
    // Rewrites one SQLite statement for the server in a single pass. Literals, quoted names and
    // comments are consumed whole, so a ? or a keyword inside them is never translated.
    // Placeholders become $1, $2 and so on in order; LIKE, ESCAPE '\', true, false and ifnull are
    // rewritten; everything else is copied.
    QString out;
    out.reserve(sql.size() + 16);
    int marks = 0;
    const int n = sql.size();
    auto isWordStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    auto isWord = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (int i = 0; i < n;) {
        const QChar ch = sql[i];
        if (ch == QLatin1Char('\'')) { // a literal
            int j = i + 1;
            // An unclosed literal runs to the end of the statement and is copied as it is.
            while (j < n) {
                if (sql[j] == QLatin1Char('\'')) {
                    if (j + 1 < n && sql[j + 1] == QLatin1Char('\'')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const QString literal = sql.mid(i, j + 1 - i);
            if (literal.contains(QLatin1Char('\\'))) {
                // A backslash means itself in SQLite.  The escape form says so
                // to the server whatever its standard_conforming_strings.
                if (!out.isEmpty() && isWord(out.back()))
                    out += QLatin1Char(' ');
                // Example: 'a\b' becomes E'a\\b'. The space keeps a word just before the literal,
                // as in select'a\b', from running into the E.
                QString escaped = literal;
                escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
                out += QLatin1Char('E') + escaped;
            } else {
                out += literal;
            }
            i = j + 1;
        } else if (ch == QLatin1Char('"') || ch == QLatin1Char('[')) { // a name
            const QChar close = ch == QLatin1Char('"') ? QLatin1Char('"') : QLatin1Char(']');
            QString name;
            int j = i + 1;
            while (j < n) {
                if (sql[j] == close) {
                    if (close == QLatin1Char('"') && j + 1 < n && sql[j + 1] == QLatin1Char('"')) {
                        name += QLatin1Char('"');
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += sql[j++];
            }
            // The server folds unquoted names to lower case, so a quoted name must be lower case
            // to match a table made without quotes. [CustName] and "CustName" both become
            // "custname", and a doubled "" inside stays doubled.
            name = name.toLower();
            name.replace(QLatin1Char('"'), QLatin1String("\"\""));
            out += QLatin1Char('"') + name + QLatin1Char('"');
            i = j + 1;
        } else if (ch == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            int j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = n;
            // A -- comment is copied up to, but not including, its newline; the newline is copied
            // on the next pass.
            out += sql.mid(i, j - i);
            i = j;
        } else if (ch == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            // SQLite's comment ends at the first */ (the server's would nest)
            // or at the end; it is blank space in both.
            const int end = sql.indexOf(QLatin1String("*/"), i + 2);
            // One space replaces the comment so the tokens on either side stay apart; an unclosed
            // comment swallows the rest of the statement.
            out += QLatin1Char(' ');
            i = end < 0 ? n : end + 2;
        } else if (ch == QLatin1Char('?')) {
            if (i + 1 < n && sql[i + 1].isDigit())
                throw untranslatable(QStringLiteral("不支持带编号的参数 ?N"));
            // Each ? takes the next number, so "a = ? and b = ?" gives "a = $1 and b = $2". Marks
            // are numbered only by position, which is why ?N is refused above.
            out += QLatin1Char('$') + QString::number(++marks);
            ++i;
        } else if (isWordStart(ch)) {
            int j = i;
            while (j < n && isWord(sql[j]))
                ++j;
            const QString word = sql.mid(i, j - i);
            const QString lower = word.toLower();
            if (lower == QLatin1String("like")) {
                // LIKE becomes the operator serverFunctions creates over folding_like, so matching
                // folds case and full-width forms.
                out += QStringLiteral("OPERATOR(public.~~~)");
            } else if (lower == QLatin1String("escape")) {
                // The operator escapes with a backslash, as ESCAPE '\' asks;
                // another escape character would be read as a backslash.
                int k = j;
                while (k < n && sql[k].isSpace())
                    ++k;
                if (sql.mid(k, 3) != QLatin1String("'\\'"))
                    throw untranslatable(QStringLiteral("LIKE 只支持 ESCAPE '\\'"));
                // The ESCAPE clause and the spaces before it are dropped: "name like ? escape '\'"
                // becomes "name OPERATOR(public.~~~) $1".
                j = k + 3;
                while (out.endsWith(QLatin1Char(' ')))
                    out.chop(1);
            } else if (lower == QLatin1String("true")) {
                // true and false become 1 and 0, matching serverSchemaSql's mapping of BOOLEAN to
                // INTEGER.
                out += QLatin1Char('1');
            } else if (lower == QLatin1String("false")) {
                out += QLatin1Char('0');
            } else if (lower == QLatin1String("ifnull")) {
                // coalesce takes the same two arguments and likewise returns the first that is not
                // null.
                out += QStringLiteral("coalesce");
            } else {
                out += word;
            }
            i = j;
        } else if (ch.isDigit()) { // a number (1e5) is no word
            int j = i;
            // The number runs on through letters, digits and dots, so the e in 1e5 or the fraction
            // in 1.5 is not taken as a word and translated.
            while (j < n && (isWord(sql[j]) || sql[j] == QLatin1Char('.')))
                ++j;
            out += sql.mid(i, j - i);
            i = j;
        } else {
            out += ch;
            ++i;
        }
    }
    return out;
}

QString serverSchemaSql(const QString &schema)
{
    // Rewrites the schema's SQLite type names to the server's by whole-word replacement. The key
    // column becomes an identity generated by default, so explicit keys in starter rows are still
    // accepted and resetServerKeys moves the sequence past them. \bDATE\b does not match inside
    // DATETIME.
    QString s = schema;
    s.replace(QRegularExpression(QStringLiteral("\\bINTEGER PRIMARY KEY AUTOINCREMENT\\b")),
              QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
    s.replace(QRegularExpression(QStringLiteral("\\bBOOLEAN\\b")), QStringLiteral("INTEGER"));
    s.replace(QRegularExpression(QStringLiteral("\\bREAL\\b")), QStringLiteral("DOUBLE PRECISION"));
    s.replace(QRegularExpression(QStringLiteral("\\bDATETIME\\b")), QStringLiteral("TEXT"));
    s.replace(QRegularExpression(QStringLiteral("\\bDATE\\b")), QStringLiteral("TEXT"));
    // The length checks stay the table's own, so an over-long value fails the
    // same way in both modes.
    s.replace(QRegularExpression(QStringLiteral("\\bVARCHAR\\(\\d+\\)")), QStringLiteral("TEXT"));
    return s;
}

DbError serverErrorOf(PGconn *conn, const char *sqlstateRaw, const QString &text)
{
    // A missing SQLSTATE reads as empty and falls through to the generic error.
    const QString state = QString::fromLatin1(sqlstateRaw ? sqlstateRaw : "");
    // A broken connection, or an SQLSTATE of class 08 (connection exception) or 57P (operator
    // intervention), reports the server as unavailable whatever the rest of the code says.
    if ((conn && PQstatus(conn) == CONNECTION_BAD) || state.startsWith(QLatin1String("08"))
        || state.startsWith(QLatin1String("57P")))
        return unavailable(text);
    // Maps server codes to SQLite's extended result codes, so callers check one set of codes in
    // both modes. A deadlock, a serialization failure and a lock that is not available all become
    // SQLITE_BUSY.
    static const QHash<QString, int> codes = {
        {QStringLiteral("23503"), SQLITE_CONSTRAINT_FOREIGNKEY},
        {QStringLiteral("23505"), SQLITE_CONSTRAINT_UNIQUE},
        {QStringLiteral("23514"), SQLITE_CONSTRAINT_CHECK},
        {QStringLiteral("23502"), SQLITE_CONSTRAINT_NOTNULL},
        {QStringLiteral("53100"), SQLITE_FULL},
        {QStringLiteral("53200"), SQLITE_NOMEM},
        {QStringLiteral("55P03"), SQLITE_BUSY},
        {QStringLiteral("40P01"), SQLITE_BUSY},
        {QStringLiteral("40001"), SQLITE_BUSY},
        {QStringLiteral("54000"), SQLITE_TOOBIG},
        {QStringLiteral("54001"), SQLITE_TOOBIG},
    };
    // 42501 is the server's insufficient-privilege code, reported as a refusal rather than as a
    // failed statement.
    if (state == QLatin1String("42501"))
        return DbError(kServerRefused, text);
    // A trigger's refusal (raise exception), as SQLite's RAISE gives it.
    if (state == QLatin1String("P0001"))
        return DbError(SQLITE_CONSTRAINT_TRIGGER, text);
    const auto it = codes.constFind(state);
    if (it != codes.constEnd())
        return DbError(*it, text);
    // Any other integrity violation of class 23 falls back to plain SQLITE_CONSTRAINT; codes not
    // listed here keep only the text.
    if (state.startsWith(QLatin1String("23")))
        return DbError(SQLITE_CONSTRAINT, text);
    return DbError(text.isEmpty() ? QStringLiteral("未知的数据库错误") : text);
}

// The server's own sentence without its severity ("ERROR:  ") and the
// lines pointing into the statement.
static QString primaryMessage(const QString &text)
{
    // Example: "ERROR:  duplicate key value\nDETAIL: ..." gives "duplicate key value". An empty
    // first line returns the whole text trimmed.
    QString first = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    static const QRegularExpression severity(QStringLiteral("^(ERROR|FATAL|PANIC|错误|致命错误):\\s*"));
    first.remove(severity);
    // Qt adds the code in parentheses on a line of its own.
    return first.isEmpty() ? text.trimmed() : first;
}

DbError serverErrorOf(const QSqlError &error, PGconn *conn)
{
    // A connection failure keeps the driver's full text. Other errors keep only the server's main
    // sentence and are sorted by the SQLSTATE that the driver reports as its native code.
    if (error.type() == QSqlError::ConnectionError)
        return unavailable(errorText(error));
    return serverErrorOf(conn, error.nativeErrorCode().toLatin1().constData(), primaryMessage(errorText(error)));
}

void verifyServerSchema(const QSqlDatabase &c)
{
    // Read from the catalog, which shows every table whatever this role may
    // do with it: a table it may not use is a refusal, not an absence.  The
    // program's schema is public (the search path every session starts
    // with); current_schema() would skip it for a role that may not use it.
    QSqlQuery q = exec(
        c,
        QStringLiteral("select c.relname, has_table_privilege(c.oid, 'SELECT'), has_table_privilege(c.oid, 'INSERT'), "
                       "has_table_privilege(c.oid, 'UPDATE'), has_table_privilege(c.oid, 'DELETE'), "
                       "has_schema_privilege(c.relnamespace, 'USAGE') "
                       "from pg_class c where c.relkind in ('r', 'p') "
                       "and c.relnamespace = (select oid from pg_namespace where nspname = 'public')"));
    // Indexes the query's columns 1 to 4, and later fixes the order in which missing rights are
    // listed.
    static const char *const kRights[] = {"SELECT", "INSERT", "UPDATE", "DELETE"};
    QStringList present;
    bool schemaUsable = true;
    QStringList missing;
    while (q.next()) {
        // Catalog names are lowered before comparing, since programTables spells them in mixed
        // case. Tables that are not the program's are recorded as present, but their rights are
        // not checked.
        const QString table = q.value(0).toString().toLower();
        present << table;
        bool ours = false;
        for (const QString &t : programTables())
            ours = ours || t.toLower() == table;
        if (!ours)
            continue;
        for (int i = 0; i < 4; ++i)
            if (!q.value(1 + i).toBool() && !missing.contains(QLatin1String(kRights[i])))
                missing << QLatin1String(kRights[i]);
        // Only the program's tables decide whether the schema counts as usable.
        schemaUsable = schemaUsable && q.value(5).toBool();
    }
    // An absent table is reported before any missing right, the first one in programTables order.
    for (const QString &t : programTables())
        if (!present.contains(t.toLower()))
            throw DbError(QStringLiteral("数据库中缺少表 ") + t);
    if (missing.isEmpty() && schemaUsable)
        return;
    // missing was filled in the order rows arrived; rebuilding it from kRights fixes the order.
    // Example: missing UPDATE then SELECT gives "SELECT、UPDATE".
    QStringList order;
    for (const char *right : kRights)
        if (missing.contains(QLatin1String(right)))
            order << QLatin1String(right);
    QStringList asks;
    if (!schemaUsable)
        asks << QStringLiteral("对模式“public”的 USAGE 权限");
    if (!order.isEmpty())
        asks << QStringLiteral("对本程序的表的 %1 权限").arg(order.join(QStringLiteral("、")));
    throw DbError(QStringLiteral("数据库服务器拒绝用户“%1”使用数据库“%2”中本程序的表。请服务器管理员授予该用户%3。")
                      .arg(c.userName(), c.databaseName(), asks.join(QStringLiteral("和"))));
}

QStringList serverDatabaseObjects(const QSqlDatabase &c)
{
    // Whatever users make gets an object number past the server's own
    // (16384); each catalog of things a database can hold is asked.  A
    // session's temporary schema and objects are not the database's.
    QSqlQuery q = exec(
        c, QStringLiteral(
               "with o(classid, objid, ns) as ("
               " select 'pg_class'::regclass, oid, relnamespace from pg_class"
               " union all select 'pg_proc'::regclass, oid, pronamespace from pg_proc"
               " union all select 'pg_type'::regclass, oid, typnamespace from pg_type"
               " union all select 'pg_operator'::regclass, oid, oprnamespace from pg_operator"
               " union all select 'pg_opclass'::regclass, oid, opcnamespace from pg_opclass"
               " union all select 'pg_opfamily'::regclass, oid, opfnamespace from pg_opfamily"
               " union all select 'pg_collation'::regclass, oid, collnamespace from pg_collation"
               " union all select 'pg_conversion'::regclass, oid, connamespace from pg_conversion"
               " union all select 'pg_ts_config'::regclass, oid, cfgnamespace from pg_ts_config"
               " union all select 'pg_ts_dict'::regclass, oid, dictnamespace from pg_ts_dict"
               " union all select 'pg_ts_parser'::regclass, oid, prsnamespace from pg_ts_parser"
               " union all select 'pg_ts_template'::regclass, oid, tmplnamespace from pg_ts_template"
               " union all select 'pg_statistic_ext'::regclass, oid, stxnamespace from pg_statistic_ext"
               " union all select 'pg_namespace'::regclass, oid, oid from pg_namespace"
               " union all select 'pg_extension'::regclass, oid, extnamespace from pg_extension"
               " union all select 'pg_default_acl'::regclass, oid, defaclnamespace from pg_default_acl"
               " union all select 'pg_event_trigger'::regclass, oid, null::oid from pg_event_trigger"
               " union all select 'pg_foreign_data_wrapper'::regclass, oid, null::oid from pg_foreign_data_wrapper"
               " union all select 'pg_foreign_server'::regclass, oid, null::oid from pg_foreign_server"
               " union all select 'pg_language'::regclass, oid, null::oid from pg_language"
               " union all select 'pg_cast'::regclass, oid, null::oid from pg_cast"
               " union all select 'pg_transform'::regclass, oid, null::oid from pg_transform"
               " union all select 'pg_am'::regclass, oid, null::oid from pg_am"
               " union all select 'pg_publication'::regclass, oid, null::oid from pg_publication"
               " union all select 'pg_largeobject_metadata'::regclass, oid, null::oid from pg_largeobject_metadata"
               ") select pg_describe_object(classid, objid, 0) from o "
               "where objid >= 16384 and (ns is null or ns not in (select oid from pg_namespace where nspname = "
               "'pg_toast' "
               "or starts_with(nspname, 'pg_temp_') or starts_with(nspname, 'pg_toast_temp_'))) "
               // Parts of another object (a table's row type, an index) go with it.
               "and not exists (select 1 from pg_depend d where d.classid = o.classid and d.objid = o.objid "
               "and d.deptype in ('i', 'a') and d.refobjid >= 16384) "
               "order by objid limit 5"));
    // At most five descriptions come back, lowest object numbers first, enough for prepareServer
    // to name what makes the database non-empty. An empty list means nothing user-made was found.
    QStringList found;
    while (q.next())
        found << q.value(0).toString();
    return found;
}

void resetServerKeys(const QSqlDatabase &c)
{
    // For each table but D_UserManage, setval puts the id sequence at max(ID) + 1 with is_called
    // false (1 = 0), so the next generated key is exactly that value: a max of 41 gives 42, and an
    // empty table gives 1. The table name goes lower-cased to pg_get_serial_sequence to match the
    // name the server stored.
    for (const QString &t : programTables()) {
        if (t == QLatin1String("D_UserManage"))
            continue;
        exec(c,
             QStringLiteral(
                 "select setval(pg_get_serial_sequence(?, 'id'), coalesce((select max(ID) from %1), 0) + 1, 1 = 0)")
                 .arg(t),
             {t.toLower()});
    }
}

// SQLite's functions that the program's statements use and the server
// lacks (or has for other types), with SQLite's results for the values the
// program stores: dates as yyyy-MM-dd text, money as REAL.
static QStringList serverFunctions()
{
    // Each entry is one whole statement, run separately by prepareServer. folding_like escapes ％
    // and ＿ before NFKC because NFKC turns them into % and _, which ilike would read as wildcards.
    // round goes through numeric to take a number of places. In date, dow counts from Sunday as 0:
    // "weekday 1" on a day whose dow is 3 adds (1 - 3 + 7) % 7 = 5, and on a day already of that
    // weekday adds 0. Any other modifier, or a day not starting with yyyy-mm-dd, gives null, as
    // julianday does.
    return {
        QStringLiteral("create function public.now() returns text language sql stable as "
                       "$$ select to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS') $$"),
        // LIKE as the file's: case and full-width forms folded (NFKC), a
        // backslash escapes, and a full-width ％ or ＿ typed stays a character.
        QStringLiteral("create function public.folding_like(v text, p text) returns boolean language sql immutable as "
                       "$$ select normalize(v, NFKC) ilike "
                       "normalize(replace(replace(p, '％', '\\％'), '＿', '\\＿'), NFKC) $$"),
        QStringLiteral("create operator public.~~~ (leftarg = text, rightarg = text, function = public.folding_like)"),
        QStringLiteral("create function public.round(v double precision, places integer) returns double precision "
                       "language sql immutable as $$ select round(v::numeric, places)::double precision $$"),
        QStringLiteral("create function public.julianday(day text) returns double precision language sql immutable as "
                       "$$ select case when day ~ '^\\d{4}-\\d{2}-\\d{2}' "
                       "then extract(epoch from substr(day, 1, 19)::timestamp) / 86400.0 + 2440587.5 end $$"),
        // date(day, modifier, ...) with the modifiers "N days" and "weekday N".
        QStringLiteral("create function public.date(day text, variadic modifiers text array) returns text "
                       "language plpgsql immutable as $$ "
                       "declare d date; m text; "
                       "begin "
                       "if day is null or day !~ '^\\d{4}-\\d{2}-\\d{2}' then return null; end if; "
                       "d := substr(day, 1, 10)::date; "
                       "foreach m in array modifiers loop "
                       "if m ~ '^[+-]?\\d+ days?$' then d := d + split_part(m, ' ', 1)::integer; "
                       "elsif m ~ '^weekday [0-6]$' then "
                       "d := d + (substr(m, 9)::integer - extract(dow from d)::integer + 7) % 7; "
                       "else return null; end if; "
                       "end loop; "
                       "return to_char(d, 'YYYY-MM-DD'); "
                       "end $$"),
    };
}

void prepareServer(const QSqlDatabase &cIn, const QString &adminPasswordHash)
{
    QSqlDatabase c = cIn;
    // Emptiness is checked before the transaction opens, so a database with anything user-made in
    // it is left untouched.
    const QStringList found = serverDatabaseObjects(c);
    if (!found.isEmpty())
        throw DbError(QStringLiteral("服务器上的数据库“%1”不是空的（其中已有 %2），不能在其中建立本程序的表。"
                                     "请在服务器上新建一个空数据库，再用它准备。")
                          .arg(c.databaseName(), found.join(QStringLiteral("、"))));
    // Schema, functions, starter rows and the administrator are all written inside this one
    // transaction and become visible together at commit.
    Transaction transaction(c);
    for (const QString &statement : splitScript(serverSchemaSql(schemaScript())))
        exec(c, statement);
    // Functions are run as whole statements rather than through splitScript, whose splitting at
    // semicolons would cut their $$ bodies. They are created after the schema.
    for (const QString &function : serverFunctions())
        exec(c, function);
    // The starter rows give some keys and leave others to the table.
    for (const QString &statement : splitScript(rowsScript())) {
        exec(c, statement);
        // Resetting after each statement means a later statement that leaves the key to the table
        // gets max(ID) + 1, not a key an earlier explicit insert already used.
        resetServerKeys(c);
    }
    // The administrator row takes the password hash as a bound value, and the keys are reset once
    // more after it.
    exec(c, QString::fromUtf8(kInsertAdministrator), {adminPasswordHash});
    resetServerKeys(c);
    transaction.commit();
}

} // namespace db
