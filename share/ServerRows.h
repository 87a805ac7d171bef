#pragma once
// Reading a server's rows into a RowStore with the PostgreSQL client
// library, a slice at a time (single-row mode), as the record set reads the
// file's rows: the first screen at once, the rest from the event loop.
// While rows are pending the connection runs nothing else; db::exec
// completes pending reads first (the server statement hook).

#include "RowStore.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

class ServerRows {
public:
    // Sends `sql` (written for the server: $1, $2, ...) with `params`.
    // Throws DbError when the server refuses it.
    ServerRows(PGconn *conn, const QString &sql, const QVariantList &params);
    // Reads and drops what is left, so that the connection is free again.
    ~ServerRows();
    ServerRows(const ServerRows &) = delete;
    ServerRows &operator=(const ServerRows &) = delete;

    const QStringList &columns() const { return m_columns; }
    // Appends rows to `store` for about `budgetMs` (-1: to the end).  True
    // once every row is read.  Throws DbError.
    bool read(RowStore &store, int budgetMs);
    bool done() const { return m_done; }

private:
    void drain();
    PGconn *m_conn;
    PGresult *m_pending = nullptr;
    bool m_done = false;
    QStringList m_columns;
    std::vector<RowStore::CellType> m_types;
};

// The text of a value as the server's statements take it; null for null.
QByteArray ServerParamText(const QVariant &value, bool *isNull);
