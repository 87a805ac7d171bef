#pragma once
// Reading a server's rows into a RowStore with the PostgreSQL client
// library, a slice at a time (single-row mode), as the record set reads the
// file's rows: the first screen at once, the rest from the event loop.
// While rows are pending their connection runs nothing else, so a list
// loads on a connection of its own (ServerReader).

#include "Engine.h"
#include "RowStore.h"
#include "Server.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// The session of a list's reader is the program's connections' one.
inline constexpr const char *kReaderOptions = db::kSessionOptions;

// A connection for reading one list, to the server and database of the
// program's connection `main`: taken from a small pool of idle ones, or
// opened.  It sees what is committed, as another operator would.  Throws
// DbError (kServerUnavailable) when the server cannot be reached.
class ServerReader {
public:
    explicit ServerReader(const QSqlDatabase &main);
    // Goes back to the pool when it is idle and sound.
    ~ServerReader();
    ServerReader(const ServerReader &) = delete;
    ServerReader &operator=(const ServerReader &) = delete;
    PGconn *conn() const { return m_conn; }
    // Ends the idle ones, when the program lets go of its server.
    static void closeIdle();
    // Closes the connection instead of giving it back to the pool.
    void discard();

private:
    QByteArray m_key;
    PGconn *m_conn = nullptr;
};

class ServerRows : public db::RowSource {
public:
    // Sends `sql` (written for the server: $1, $2, ...) with `params`.
    // Throws DbError when the server refuses it.
    ServerRows(PGconn *conn, const QString &sql, const QVariantList &params);
    // The same on a reader of its own, kept until the rows are read.
    ServerRows(std::unique_ptr<ServerReader> reader, const QString &sql, const QVariantList &params);
    // Reads and drops what is left, so that the connection is free again;
    // on a reader of its own the server is told to stop instead, and the
    // reader is closed.
    ~ServerRows() override;
    ServerRows(const ServerRows &) = delete;
    ServerRows &operator=(const ServerRows &) = delete;

    const QStringList &columns() const override { return m_columns; }
    // Appends rows to `store` for about `budgetMs` or until `maxRows` rows
    // (-1: no limit).  True once every row is read.  Throws DbError.
    bool read(RowStore &store, int budgetMs, int maxRows = -1) override;
    bool done() const { return m_done; }

private:
    void drain();
    std::unique_ptr<ServerReader> m_reader; // destroyed after the drain
    PGconn *m_conn;
    PGresult *m_pending = nullptr;
    bool m_done = false;
    QStringList m_columns;
    std::vector<RowStore::CellType> m_types;
};

// The text of a value as the server's statements take it; null for null.
QByteArray ServerParamText(const QVariant &value, bool *isNull);
