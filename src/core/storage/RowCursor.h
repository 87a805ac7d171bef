#pragma once
// A statement stepped row by row, as the connection's engine steps it (on
// the file with SQLite itself, its values read in place, which is what makes
// a full read of the customers cheap).  For the lookups and scans that work
// row by row outside a RecordSet.

#include "Engine.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <string_view>

namespace db {

// Throws DbError.
class RowCursor {
public:
    RowCursor(const QSqlDatabase &db, const char *sql) : m_source(Engine::of(db).cursor(db, QByteArray(sql))) {}
    RowCursor(const RowCursor &) = delete;
    RowCursor &operator=(const RowCursor &) = delete;
    void reset() { m_source->reset(); }
    // Runs it with one value bound; true when it returns a row (left current).
    bool findText(const QByteArray &text) { return m_source->findText(text); }
    bool findId(qint64 id) { return m_source->findId(id); }
    // Runs it with nothing bound, or steps to the next row.
    bool step() { return m_source->step(); }
    qint64 id(int column) const { return m_source->id(column); }
    // Valid until the next step.
    std::string_view bytes(int column) const { return m_source->bytes(column); }
    QString text(int column) const
    {
        const std::string_view b = bytes(column);
        return QString::fromUtf8(b.data(), qsizetype(b.size()));
    }

private:
    std::unique_ptr<CursorSource> m_source;
};

} // namespace db
