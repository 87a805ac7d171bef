/*
 * Lets the program use a PostgreSQL server in place of the database file: it builds and parses
 * "Provider=QPSQL" connection strings, opens and configures server connections, rewrites the
 * program's SQLite-style statements and schema for the server, and maps server SQLSTATE codes to
 * SQLite result codes inside DbError. Opening sets the search path, the lock timeout and the
 * operator's time zone, and reconnectIfLost repeats this after a dropped session. prepareServer
 * fills an empty server database in one transaction: converted schema, functions imitating
 * SQLite's now, LIKE, round, julianday and date, the starter rows and the administrator, with
 * identity sequences reset after each insert.
 */
#include "Server.h"

#include "DbLog.h"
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

const QString kServerProvider = QStringLiteral("Provider=QPSQL");

QString &serverPassword()
{
    // Held only in memory; connStrForServer never writes it into a connection string, and
    // openServer reads it on every open.
    static QString password;
    return password;
}

// Values of the connection string never hold its separators.
QString encodeValue(const QString &value)
{
    QString v = value;
    // '%' is encoded first so that the escapes added afterwards are not encoded again: "a;b%"
    // becomes "a%3Bb%25".
    v.replace(QLatin1Char('%'), QLatin1String("%25"));
    v.replace(QLatin1Char(';'), QLatin1String("%3B"));
    v.replace(QLatin1Char('='), QLatin1String("%3D"));
    return v;
}

QString decodeValue(const QString &value)
{
    // Reverses encodeValue; any other percent sequence decodes too.
    return QUrl::fromPercentEncoding(value.toUtf8());
}

DbError unavailable(const QString &detail)
{
    return DbError(kServerUnavailable, detail);
}

// Every connection reads the program's Now() before the server's own, and
// local times are the operator's.
void configureServer(QSqlDatabase &c)
{
    QSqlQuery q(c);
    // lock_timeout takes kBusyTimeoutMs as milliseconds; a failure of either setting aborts the
    // open.
    if (!q.exec(QStringLiteral("set search_path = public, pg_catalog"))
        || !q.exec(QStringLiteral("set lock_timeout = %1").arg(kBusyTimeoutMs)))
        throw serverErrorOf(q.lastError(), serverHandle(c));
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    // A named zone is tried first; when there is none or the server rejects it, the current UTC
    // offset is set as an interval such as "28800 seconds", which does not follow later
    // daylight-saving changes. That fallback's own failure is ignored.
    if (!zone.isEmpty() && !q.exec(QStringLiteral("set time zone ") + QuotedStr(zone)))
        q.exec(QStringLiteral("set time zone interval ")
               + QuotedStr(QStringLiteral("%1 seconds").arg(QDateTime::currentDateTime().offsetFromUtc())));
}

} // namespace

const QStringList &programTables()
{
    // verifyServerSchema, resetServerKeys and the error for a missing table all go by this list.
    static const QStringList tables = {
        QStringLiteral("T_CustomInfo"),       QStringLiteral("T_CustomFollow"),
        QStringLiteral("T_CustomLinkMan"),    QStringLiteral("T_CustomGoodsOffer"),
        QStringLiteral("T_CustomBuyGoods"),   QStringLiteral("T_CustomReturnCall"),
        QStringLiteral("T_CustomTell"),       QStringLiteral("D_Dict"),
        QStringLiteral("D_AreaTree"),         QStringLiteral("D_UserManage")};
    return tables;
}

static QString readResource(const QString &path)
{
    QFile f(path);
    // Scripts are read from Qt resources; a missing one throws with its path.
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("程序缺少数据库脚本 ") + path);
    return QString::fromUtf8(f.readAll());
}

QString schemaScript() { return readResource(QStringLiteral(":/data/schema.sql")); }
QString rowsScript() { return readResource(QStringLiteral(":/data/rows.sql")); }

QStringList splitScript(const QString &script)
{
    QStringList out;
    QString current;
    bool quoted = false;
    for (int i = 0; i < script.size(); ++i) {
        const QChar ch = script[i];
        // A comment outside quotes is dropped up to its line end, keeping a newline so that the
        // words around it stay apart.
        if (!quoted && ch == QLatin1Char('-') && i + 1 < script.size() && script[i + 1] == QLatin1Char('-')) {
            while (i < script.size() && script[i] != QLatin1Char('\n'))
                ++i;
            current += QLatin1Char('\n');
            continue;
        }
        // A doubled quote flips the state twice, so 'it''s; x' stays inside one statement.
        if (ch == QLatin1Char('\''))
            quoted = !quoted;
        // Only a semicolon outside quotes ends a statement; blank statements are dropped.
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
    // The password never enters the string, and encoded values keep ';' and '=' out, so
    // serverOfConnStr can split it.
    return kServerProvider + QStringLiteral(";Host=") + encodeValue(s.host) + QStringLiteral(";Port=")
        + QString::number(s.port) + QStringLiteral(";Database=") + encodeValue(s.database)
        + QStringLiteral(";User=") + encodeValue(s.user);
}

bool isServerConnStr(const QString &connStr)
{
    return connStr.startsWith(kServerProvider + QLatin1Char(';'));
}

ServerSettings serverOfConnStr(const QString &connStr)
{
    ServerSettings s;
    if (!isServerConnStr(connStr))
        return s;
    // Keys are matched without case, unknown keys are ignored, and a port that is not a number
    // becomes 0.
    const QStringList parts = connStr.split(QLatin1Char(';'));
    for (const QString &part : parts) {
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
    // Only Qt's PostgreSQL driver counts as a server connection.
    return c.isValid() && c.driverName() == QLatin1String("QPSQL");
}

void setServerPassword(const QString &password)
{
    serverPassword() = password;
}

QSqlDatabase openServer(const QString &connStr, const QString &name)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw DbError(QStringLiteral("数据库驱动不可用：QPSQL"));
    const ServerSettings s = serverOfConnStr(connStr);
    if (!s.isValid())
        throw DbError(QStringLiteral("数据库服务器的设置不完整：请填写服务器、端口、数据库和用户。"));
    // The general failure text, replaced by the cause once one is known.
    DbError failure(QStringLiteral("无法连接数据库服务器"));
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        c.setHostName(s.host);
        c.setPort(s.port);
        c.setDatabaseName(s.database);
        c.setUserName(s.user);
        if (!serverPassword().isEmpty())
            c.setPassword(serverPassword());
        // connect_timeout limits each attempt to 5 seconds; sslmode=prefer uses TLS when the
        // server offers it.
        c.setConnectOptions(QStringLiteral("sslmode=prefer;connect_timeout=5;application_name=VarokeCRM"));
        if (!c.open()) {
            failure = unavailable(errorText(c.lastError()));
        } else {
            try {
                configureServer(c);
                // On success the connection stays registered under name; every failure falls
                // through to close and remove it before throwing, so no half-set-up connection is
                // left behind.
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
    // Qt's driver hands out the libpq pointer in a QVariant; either type spelling is accepted, and
    // anything else gives null.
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
    return PQstatus(h) == CONNECTION_OK;
}

void reconnectIfLost(QSqlDatabase &c)
{
    PGconn *h = serverHandle(c);
    // An open, idle, live connection is kept; otherwise it is reopened with the settings still on
    // c, and configureServer runs again because the session's settings went with the old session.
    if (c.isOpen() && h && idleConnectionAlive(h))
        return;
    qCWarning(lcDb, "server connection lost; reconnecting");
    c.close();
    if (!c.open())
        throw unavailable(errorText(c.lastError()));
    configureServer(c);
}

// Rewrites one statement token by token: literals and comments are copied, bracketed or
// double-quoted names become lower-case quoted names, '?' marks become $1, $2 in order, and LIKE,
// ESCAPE '\', true, false and ifnull are replaced. "select [Name] from T where x like ? and y = ?"
// becomes select "name" from T where x OPERATOR(public.~~~) $1 and y = $2.
QString serverSql(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    int marks = 0;
    const int n = sql.size();
    auto isWordStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    auto isWord = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (int i = 0; i < n;) {
        const QChar ch = sql[i];
        // A doubled quote stays inside the literal; an unclosed literal is copied to the end.
        if (ch == QLatin1Char('\'')) { // a literal, as written
            int j = i + 1;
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
            out += sql.mid(i, j + 1 - i);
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
            // Lower case matches how PostgreSQL folds unquoted names, so [Name] and a plain Name
            // reach the same column.
            name = name.toLower();
            name.replace(QLatin1Char('"'), QLatin1String("\"\""));
            out += QLatin1Char('"') + name + QLatin1Char('"');
            i = j + 1;
        } else if (ch == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            int j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = n;
            out += sql.mid(i, j - i);
            i = j;
        } else if (ch == QLatin1Char('?')) {
            // Only marks outside literals, names and comments are counted, so a '?' inside quotes
            // stays as it is.
            out += QLatin1Char('$') + QString::number(++marks);
            ++i;
        } else if (isWordStart(ch)) {
            int j = i;
            while (j < n && isWord(sql[j]))
                ++j;
            const QString word = sql.mid(i, j - i);
            const QString lower = word.toLower();
            if (lower == QLatin1String("like")) {
                // Each LIKE, including the one in NOT LIKE, becomes the folding operator that
                // prepareServer creates.
                out += QStringLiteral("OPERATOR(public.~~~)");
            } else if (lower == QLatin1String("escape") && sql.mid(j).trimmed().startsWith(QLatin1String("'\\'"))) {
                // The operator escapes with a backslash, as ESCAPE '\' asks.
                j = sql.indexOf(QLatin1Char('\''), j) + 3;
                while (out.endsWith(QLatin1Char(' ')))
                    out.chop(1);
            } else if (lower == QLatin1String("true")) {
                // Booleans are integer columns on the server (serverSchemaSql), so true and false
                // are written as 1 and 0.
                out += QLatin1Char('1');
            } else if (lower == QLatin1String("false")) {
                out += QLatin1Char('0');
            } else if (lower == QLatin1String("ifnull")) {
                out += QStringLiteral("coalesce");
            } else {
                out += word;
            }
            i = j;
        } else if (ch.isDigit()) { // a number (1e5) is no word
            int j = i;
            // Dots stay inside the number, so 2.5 is copied as one token.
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
    QString s = schema;
    // Autoincrement keys become identity columns, whose sequences resetServerKeys later moves past
    // the keys the scripts set.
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
    const QString state = QString::fromLatin1(sqlstateRaw ? sqlstateRaw : "");
    // SQLSTATE classes 08 (connection) and 57P (operator intervention), or a broken connection,
    // become the unavailable error whatever the text.
    if ((conn && PQstatus(conn) == CONNECTION_BAD) || state.startsWith(QLatin1String("08"))
        || state.startsWith(QLatin1String("57P")))
        return unavailable(text);
    // Callers test the SQLite codes for both backends: 23505 (unique violation) becomes
    // SQLITE_CONSTRAINT_UNIQUE, and a lock timeout (55P03) or deadlock (40P01) becomes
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
    const auto it = codes.constFind(state);
    if (it != codes.constEnd())
        return DbError(*it, text);
    // Any other integrity violation in class 23 becomes the general constraint code.
    if (state.startsWith(QLatin1String("23")))
        return DbError(SQLITE_CONSTRAINT, text);
    return DbError(text.isEmpty() ? QStringLiteral("未知的数据库错误") : text);
}

// The server's own sentence without its severity ("ERROR:  ") and the
// lines pointing into the statement.
static QString primaryMessage(const QString &text)
{
    // "ERROR:  duplicate key value\nDETAIL: ..." gives "duplicate key value".
    QString first = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    static const QRegularExpression severity(QStringLiteral("^(ERROR|FATAL|PANIC|错误|致命错误):\\s*"));
    first.remove(severity);
    // Qt adds the code in parentheses on a line of its own.
    return first.isEmpty() ? text.trimmed() : first;
}

DbError serverErrorOf(const QSqlError &error, PGconn *conn)
{
    // A connection error counts as unavailable whatever its code.
    if (error.type() == QSqlError::ConnectionError)
        return unavailable(errorText(error));
    return serverErrorOf(conn, error.nativeErrorCode().toLatin1().constData(), primaryMessage(errorText(error)));
}

void verifyServerSchema(const QSqlDatabase &c)
{
    // Names are compared in lower case because the server keeps unquoted names that way.
    QSqlQuery q = exec(c, QStringLiteral(
        "select lower(table_name) from information_schema.tables where table_schema = current_schema()"));
    QStringList present;
    while (q.next())
        present << q.value(0).toString();
    for (const QString &t : programTables())
        if (!present.contains(t.toLower()))
            throw DbError(QStringLiteral("数据库中缺少表 ") + t);
}

void resetServerKeys(const QSqlDatabase &c)
{
    for (const QString &t : programTables()) {
        if (t == QLatin1String("D_UserManage"))
            continue;
        // setval's third argument, false here (1 = 0), makes the next generated ID exactly max(ID)
        // + 1: IDs 1 to 7 give 8 next, and an empty table gives 1.
        exec(c, QStringLiteral("select setval(pg_get_serial_sequence(%1, 'id'), coalesce((select max(ID) from %2), 0) + 1, 1 = 0)")
                    .arg(QuotedStr(t.toLower()), t));
    }
}

// SQLite's functions that the program's statements use and the server
// lacks (or has for other types), with SQLite's results for the values the
// program stores: dates as yyyy-MM-dd text, money as REAL.
static QStringList serverFunctions()
{
    // The statements run in this order; the operator needs folding_like to exist first. julianday
    // adds 2440587.5 to days since the Unix epoch, so '1970-01-01' gives 2440587.5, and text not
    // starting with a date gives NULL. In date, "weekday N" moves forward to that weekday (0 is
    // Sunday) and stays when already on it: from a Wednesday (dow 3), "weekday 0" adds (0 - 3 + 7)
    // % 7 = 4 days. Any other modifier gives NULL.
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
    // A copy, because transaction, commit and rollback are not const members.
    QSqlDatabase c = cIn;
    {
        // Any table in the current schema stops the preparation, so the program's tables never mix
        // with existing ones.
        QSqlQuery q = exec(c, QStringLiteral(
            "select count(*) from information_schema.tables where table_schema = current_schema()"));
        if (q.next() && q.value(0).toInt() > 0)
            throw DbError(QStringLiteral("服务器上的数据库“%1”中已经有表，不能在其中建立本程序的表。"
                                         "请在服务器上新建一个空数据库，再用它准备。")
                              .arg(c.databaseName()));
    }
    // Everything below is one transaction; a failure rolls it back, and with PostgreSQL the
    // created tables and functions go too.
    if (!c.transaction())
        throw serverErrorOf(c.lastError(), serverHandle(c));
    try {
        for (const QString &statement : splitScript(serverSchemaSql(schemaScript())))
            exec(c, statement);
        for (const QString &function : serverFunctions())
            exec(c, function);
        // The starter rows give some keys and leave others to the table.
        for (const QString &statement : splitScript(rowsScript())) {
            exec(c, statement);
            // Resetting after every statement keeps the next generated ID above every key given so
            // far, so a later row that leaves its key to the table does not collide.
            resetServerKeys(c);
        }
        // The hash is bound as a parameter, and the keys are reset once more afterwards.
        exec(c, QString::fromUtf8(kInsertAdministrator), {adminPasswordHash});
        resetServerKeys(c);
        if (!c.commit())
            throw serverErrorOf(c.lastError(), serverHandle(c));
    } catch (...) {
        c.rollback();
        throw;
    }
}

} // namespace db
