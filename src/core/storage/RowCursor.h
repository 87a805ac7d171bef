#pragma once
// A statement stepped row by row on either storage: with SQLite itself on
// the file (its values read in place, which is what makes a full read of the
// customers cheap), through the driver on a server.  For the lookups and
// scans that work row by row outside a RecordSet.

#include "Db.h"
#include "Server.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <optional>
#include <sqlite3.h>
#include <string_view>
#include <vector>

namespace db {

// Throws DbError.
class RowCursor {
public:
    RowCursor(const QSqlDatabase &db, const char *sql)
    {
        if (db::isServer(db)) {
            // Not forward-only: the driver would then hold the connection
            // until every row is read, and the import writes between lookups.
            m_query.emplace(db);
            if (!m_query->prepare(db::serverSql(QString::fromUtf8(sql))))
                throw db::serverErrorOf(m_query->lastError());
            return;
        }
        m_h = db::handle(db);
        m_statement = db::prepare(m_h, QByteArray(sql));
        m_stmt = m_statement.get();
    }
    RowCursor(const RowCursor &) = delete;
    RowCursor &operator=(const RowCursor &) = delete;
    void reset()
    {
        if (m_query)
            m_query->finish();
        else
            sqlite3_reset(m_stmt);
    }
    // Runs it with one value bound; true when it returns a row (left current).
    bool findText(const QByteArray &text)
    {
        if (m_query) {
            m_query->bindValue(0, QString::fromUtf8(text));
            return run();
        }
        sqlite3_reset(m_stmt);
        sqlite3_bind_text(m_stmt, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        return step();
    }
    bool findId(qint64 id)
    {
        if (m_query) {
            m_query->bindValue(0, id);
            return run();
        }
        sqlite3_reset(m_stmt);
        sqlite3_bind_int64(m_stmt, 1, id);
        return step();
    }
    // Runs it with nothing bound, or steps to the next row.
    bool step()
    {
        if (m_query) {
            if (!m_query->isActive())
                return run();
            return fetch();
        }
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw db::errorOf(m_h);
        return rc == SQLITE_ROW;
    }
    qint64 id(int column) const
    {
        return m_query ? m_query->value(column).toLongLong() : sqlite3_column_int64(m_stmt, column);
    }
    // Valid until the next step.
    std::string_view bytes(int column) const
    {
        if (m_query)
            return std::string_view(m_cells[size_t(column)].constData(), size_t(m_cells[size_t(column)].size()));
        return std::string_view(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column)),
                                size_t(sqlite3_column_bytes(m_stmt, column)));
    }
    QString text(int column) const
    {
        const std::string_view b = bytes(column);
        return QString::fromUtf8(b.data(), qsizetype(b.size()));
    }

private:
    bool run()
    {
        if (!m_query->exec())
            throw db::serverErrorOf(m_query->lastError());
        return fetch();
    }
    bool fetch()
    {
        if (!m_query->next())
            return false;
        m_cells.resize(size_t(m_query->record().count()));
        for (size_t c = 0; c < m_cells.size(); ++c)
            m_cells[c] = m_query->value(int(c)).toString().toUtf8();
        return true;
    }

    sqlite3 *m_h = nullptr;
    db::Statement m_statement;
    sqlite3_stmt *m_stmt = nullptr;
    std::optional<QSqlQuery> m_query;
    std::vector<QByteArray> m_cells;
};

} // namespace db
