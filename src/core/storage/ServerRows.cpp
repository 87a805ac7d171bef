/*
 * Runs one statement on the server and feeds its rows to a RowStore in single-row mode. ServerRows
 * sends the statement with its parameters as text (ServerParamText) and fetches the first result
 * at once, to learn the columns and their cell types. read() then appends rows in slices until a
 * row count or time budget is reached. ServerReader lends a separate connection from a small pool
 * keyed by host, port, database, user and password, so that a list can load while the program's
 * own connection runs other statements. A result must be read to its end, or the statement
 * cancelled, before the connection takes another statement.
 */
#include "ServerRows.h"

#include "Db.h"
#include "Server.h"
#include "SqlText.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <libpq-fe.h>
#include <utility>

namespace {

// Type numbers of the server's built-in types.
RowStore::CellType cellTypeOf(Oid type)
{
    switch (type) {
    case 20:
    case 21:
    case 23:
    case 26: // int8, int2, int4, oid
        return RowStore::Integer;
    case 700:
    case 701:
    case 1700: // float4, float8, numeric
        return RowStore::Float;
    default: return RowStore::Text;
    }
}

DbError errorOfResult(PGconn *conn, const PGresult *result)
{
    // A null result means sending failed, so the only text is the connection's own error message.
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    QString text = QString::fromUtf8(primary ? primary : PQerrorMessage(conn)).trimmed();
    // The primary field can be present but blank; the connection's message is used instead.
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return db::serverErrorOf(conn, state, text);
}

} // namespace

QByteArray ServerParamText(const QVariant &v, bool *isNull)
{
    *isNull = v.isNull();
    if (*isNull)
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? "1" : "0";
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return QByteArray::number(v.toLongLong());
    case QMetaType::Double:
    // FloatingPointShortest gives the fewest digits that read back as the same double, e.g. 0.1
    // becomes "0.1" rather than 0.10000000000000001.
    case QMetaType::Float: return QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    default: return CleanText(v.toString()).toUtf8();
    }
}

namespace {

// Idle readers by the connection they were opened like (kept in memory
// only: the key holds the password when one was typed).
struct ReaderPool {
    QMultiHash<QByteArray, PGconn *> idle;
    ~ReaderPool()
    {
        for (PGconn *c : std::as_const(idle))
            PQfinish(c);
    }
};

QMultiHash<QByteArray, PGconn *> &idleReaders()
{
    // A function-local static, so the pool exists from first use and its destructor closes
    // whatever is still idle at exit.
    static ReaderPool pool;
    return pool.idle;
}
// The most idle readers kept for one key; more are closed when they are released.
constexpr int kIdleReaders = 4;

} // namespace

ServerReader::ServerReader(const QSqlDatabase &main)
{
    if (!db::isServer(main))
        throw DbError(QStringLiteral("数据库未连接"));
    const QByteArray host = main.hostName().toUtf8(), port = QByteArray::number(main.port()),
                     name = main.databaseName().toUtf8(), user = main.userName().toUtf8(),
                     password = main.password().toUtf8();
    // NUL bytes separate the fields, so different field values cannot run together into the same
    // key.
    m_key = host + '\0' + port + '\0' + name + '\0' + user + '\0' + password;
    while (PGconn *c = idleReaders().take(m_key)) {
        // A pooled connection is reused only if it still answers, has no open transaction and
        // keeps the session setting that configureSession applies; any other is closed, and the
        // next one is tried.
        if (db::idleConnectionAlive(c) && PQtransactionStatus(c) == PQTRANS_IDLE && db::readsLiteralsAsWritten(c)) {
            m_conn = c;
            return;
        }
        PQfinish(c);
    }
    const char *keys[] = {"host",     "port",    "dbname",          "user",
                          "password", "sslmode", "connect_timeout", "application_name",
                          "options",  nullptr};
    const char *values[] = {host.constData(),
                            port.constData(),
                            name.constData(),
                            user.constData(),
                            password.isEmpty() ? nullptr : password.constData(),
                            "prefer",
                            "5",
                            "VarokeCRM",
                            kReaderOptions,
                            nullptr};
    // expand_dbname is 0, so the database name is taken literally and never read as a connection
    // string.
    m_conn = PQconnectdbParams(keys, values, 0);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        const QString text = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QString();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DbError(db::kServerUnavailable, text);
    }
    try {
        db::configureSession(m_conn);
    } catch (...) {
        PQfinish(m_conn);
        m_conn = nullptr;
        throw;
    }
}

void ServerReader::closeIdle()
{
    for (PGconn *c : std::as_const(idleReaders()))
        PQfinish(c);
    idleReaders().clear();
}

ServerReader::~ServerReader()
{
    if (!m_conn)
        return;
    // Only a connection that is sound and outside a transaction goes back, so a later borrower
    // starts clean.
    if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE
        && idleReaders().count(m_key) < kIdleReaders)
        idleReaders().insert(m_key, m_conn);
    else
        PQfinish(m_conn);
}

void ServerReader::discard()
{
    PQfinish(m_conn);
    m_conn = nullptr;
}

// If the delegated constructor throws, the reader is still owned by the parameter and goes back to
// the pool or is closed by its own destructor.
ServerRows::ServerRows(std::unique_ptr<ServerReader> reader, const QString &sql, const QVariantList &params)
    : ServerRows(reader->conn(), sql, params)
{
    m_reader = std::move(reader);
}

ServerRows::ServerRows(PGconn *conn, const QString &sql, const QVariantList &params) : m_conn(conn)
{
    if (!conn)
        throw DbError(QStringLiteral("数据库未连接"));
    // texts holds the bytes that values points into, and must outlive PQsendQueryParams. A null
    // pointer sends SQL NULL, and all parameters and results are in text format.
    std::vector<QByteArray> texts(size_t(params.size()));
    std::vector<const char *> values(size_t(params.size()));
    for (int i = 0; i < params.size(); ++i) {
        bool null = false;
        texts[size_t(i)] = ServerParamText(params[i], &null);
        values[size_t(i)] = null ? nullptr : texts[size_t(i)].constData();
    }
    const QByteArray text = sql.toUtf8();
    if (!PQsendQueryParams(conn, text.constData(), int(params.size()), nullptr, values.data(), nullptr, nullptr, 0))
        throw errorOfResult(conn, nullptr);
    // Must come straight after sending, before the first PQgetResult, or rows arrive in one
    // result.
    PQsetSingleRowMode(conn);
    // The first result is kept in m_pending so that read() appends its row before fetching more.
    m_pending = PQgetResult(conn);
    const ExecStatusType status = m_pending ? PQresultStatus(m_pending) : PGRES_FATAL_ERROR;
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const DbError error = errorOfResult(conn, m_pending);
        drain();
        throw error;
    }
    for (int c = 0, n = PQnfields(m_pending); c < n; ++c) {
        m_columns << QString::fromUtf8(PQfname(m_pending, c));
        m_types.push_back(cellTypeOf(PQftype(m_pending, c)));
    }
    // TUPLES_OK or COMMAND_OK here means no rows, so the result stream is finished now and read()
    // returns true at once.
    if (status != PGRES_SINGLE_TUPLE)
        drain();
}

ServerRows::~ServerRows()
{
    // A list closed or run again while it loads: reading the rest would
    // carry every row over the wire to be dropped (a whole customer list).
    // The server is told to stop, and the reader closed rather than pooled,
    // so that a late cancel cannot reach another statement.
    if (!m_done && m_reader) {
        if (m_pending)
            PQclear(m_pending);
        m_pending = nullptr;
        if (PGcancel *cancel = PQgetCancel(m_conn)) {
            char why[256];
            // The error text from the cancel request is ignored; the reader is closed anyway.
            PQcancel(cancel, why, sizeof why);
            PQfreeCancel(cancel);
        }
        m_reader->discard();
        m_done = true;
        return;
    }
    drain();
}

void ServerRows::drain()
{
    if (m_pending) {
        PQclear(m_pending);
        m_pending = nullptr;
    }
    if (!m_done) {
        // The connection takes no new statement until PQgetResult returns null.
        while (PGresult *r = PQgetResult(m_conn))
            PQclear(r);
        m_done = true;
    }
}

bool ServerRows::read(RowStore &store, int budgetMs, int maxRows)
{
    QElapsedTimer clock;
    clock.start();
    const int n = int(m_types.size());
    std::vector<const char *> data(static_cast<size_t>(n));
    std::vector<int> lengths(static_cast<size_t>(n));
    std::vector<RowStore::CellType> types(static_cast<size_t>(n));
    // rows counts within this call only. With maxRows -1 it never matches, so only the time budget
    // or the end of the rows stops the loop.
    for (int rows = 1; !m_done; ++rows) {
        PGresult *r = m_pending ? m_pending : PQgetResult(m_conn);
        m_pending = nullptr;
        if (!r) {
            m_done = true;
            break;
        }
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_SINGLE_TUPLE) {
            for (int c = 0; c < n; ++c) {
                const bool null = PQgetisnull(r, 0, c);
                types[size_t(c)] = null ? RowStore::Null : m_types[size_t(c)];
                data[size_t(c)] = null ? nullptr : PQgetvalue(r, 0, c);
                lengths[size_t(c)] = null ? 0 : PQgetlength(r, 0, c);
            }
            try {
                store.appendCells(types.data(), data.data(), lengths.data());
            } catch (const std::exception &e) { // out of memory, or a column too large
                PQclear(r);
                // The row is lost and the rest is drained, so the source reports done and its
                // connection is free.
                drain();
                throw DbError(QString::fromLocal8Bit(e.what()));
            }
            PQclear(r);
            // With maxRows 50, a call returns false after its 50th row even if that was the last
            // one; the next call then meets TUPLES_OK and null, and returns true with nothing
            // added.
            if (rows == maxRows)
                return false;
            // The clock is read only every 256 rows (rows 256, 512, ...), so a slice can run past
            // budgetMs by up to 255 rows. A negative budget means no time limit.
            if (budgetMs >= 0 && (rows & 255) == 0 && clock.elapsed() >= budgetMs)
                return false;
            continue;
        }
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            PQclear(r);
            continue; // the end of the rows; the next result is none
        }
        const DbError error = errorOfResult(m_conn, r);
        PQclear(r);
        drain();
        throw error;
    }
    return true;
}
