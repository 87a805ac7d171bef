/*
 * Loads a query's rows into a RowStore in timed slices, lets the operator browse, edit, insert and
 * delete them, and writes the edits back to one table keyed by one column. Visible rows map to
 * store rows through m_order: sorting reorders it, and a written or re-read row is appended to the
 * store and m_order is pointed at it. The set moves between Inactive, Browse, Edit and Insert;
 * edits wait in m_buffer, with m_dirty marking the touched columns, until post() writes them after
 * checking the stored row in the same transaction. Each load carries a generation number, so
 * slices posted for an earlier load do nothing. RecordModel shows the set to views, mapping view
 * columns to store columns, and a static registry of live sets lets one call finish every pending
 * load or close the sets on a connection.
 */
#include "RecordSet.h"

#include "DbLog.h"
#include "Engine.h"
#include "SqlText.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace {

// open() reads a screenful and more (at most this long) before the set is
// shown, so that the first screen paints at once; the rest follows in longer
// slices between which the window paints and answers the operator.
constexpr int kFirstSliceMs = 15;
// The first read also stops after this many rows, whichever of the two limits comes first.
constexpr int kFirstSliceRows = 1024;
// Later slices get this budget each and are not passed a row limit.
constexpr int kSliceMs = 60;
// Delay before the first background slice is posted; startLoading explains why a timer is used.
constexpr int kFirstPaintMs = 1;

// Asks for the next slice of a load.  Posted below the priority of the
// widgets' paint requests (low), so that a paint already asked for, such as
// the first screen's, comes first.
class FetchEvent : public QEvent {
public:
    // Stamped with the generation current when the slice was asked for, so fetchChunk can drop
    // events left over from an earlier load.
    explicit FetchEvent(quint64 forGeneration) : QEvent(type()), generation(forGeneration) {}
    static QEvent::Type type()
    {
        // Registered once, on the first call, so every FetchEvent shares the id that customEvent
        // compares against.
        static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
        return t;
    }
    const quint64 generation;
};
// One below Qt::LowEventPriority, so even paint requests posted at low priority are handled before
// the next slice.
constexpr int kFetchPriority = Qt::LowEventPriority - 1;

// Every live set: the constructor adds itself and the destructor removes itself;
// completePendingFetches and closeAllOnConnection walk this registry.
QSet<RecordSet *> &allSets()
{
    static QSet<RecordSet *> sets;
    return sets;
}

// Shared by all sets; while it is empty, a failed background slice is only traced.
std::function<void(const QString &)> &backgroundErrorHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

QString ident(const QString &name)
{
    return QuotedName(name);
}

// Reads the row of `table` whose `keyField` is `key` into `out` (one row),
// as the lists read rows; false when there is none.  Inside a transaction
// nobody writes the row between this look and the transaction's write.
bool readStoredRow(const QSqlDatabase &c, const QString &table, const QString &keyField, const QVariant &key,
                   RowStore &out)
{
    // The condition is the quoted key column with one placeholder, and `key` is bound to it.
    return db::Engine::of(c).readRow(c, table, ident(keyField) + QStringLiteral("=?"), key, out, true);
}

} // namespace

// The message is picked from the kind, and m_kind is kept so that callers can tell a deleted row
// from a changed one.
RowConflict::RowConflict(Kind kind)
    : DbError(kind == Deleted ? QStringLiteral("该记录已被删除，修改没有保存。")
                              : QStringLiteral("该记录已被其他操作员修改，修改没有保存。")),
      m_kind(kind)
{
}

// Returns an empty array when the row is missing; otherwise "row" followed, for each column, by
// its type byte, its byte length, ':' and its raw bytes. The length prefix keeps neighbouring
// cells apart, so cells "a","bc" and "ab","c" give different stamps. Equal stamps therefore mean
// equal types and bytes in every column.
QByteArray StoredRowStamp(const QSqlDatabase &db, const QString &table, const QString &keyField, const QVariant &key)
{
    RowStore row;
    if (!readStoredRow(db, table, keyField, key, row))
        return QByteArray();
    QByteArray stamp("row");
    for (int c = 0; c < row.columnCount(); ++c) {
        const std::string_view raw = row.raw(0, c);
        stamp += char(row.type(0, c));
        stamp += QByteArray::number(qulonglong(raw.size())) + ':';
        stamp.append(raw.data(), qsizetype(raw.size()));
    }
    return stamp;
}

RecordSet::RecordSet(QObject *parent, const QString &connectionName)
    : QObject(parent), m_connection(connectionName), m_model(new RecordModel(this))
{
    allSets().insert(this);
}

RecordSet::~RecordSet()
{
    allSets().remove(this);
    // Releases any statement that is still reading.
    finalize();
}

void RecordSet::setSql(const QString &text, const QVariantList &params)
{
    m_sql = text;
    m_params = params;
}

void RecordSet::setUpdateTable(const QString &table, const QString &keyField)
{
    m_table = table;
    m_keyField = keyField;
}

QSqlDatabase RecordSet::connection() const
{
    // Passing false fetches the connection as it is, without opening it.
    return QSqlDatabase::database(m_connection, false);
}

void RecordSet::finalize()
{
    // Dropping the reader ends the statement; a load counts as finished once this has happened.
    m_rows.reset();
}

void RecordSet::open()
{
    // Closing first bumps the generation and empties the store, so a failing list() leaves the set
    // closed.
    close();
    const QSqlDatabase c = connection();
    m_rows = db::Engine::of(c).list(c, m_sql, m_params);
    startLoading(m_rows->columns());
}

void RecordSet::startLoading(const QStringList &columns)
{
    // The reset covers the first slice, so views first see the set only when its first rows are
    // in.
    m_model->beginResetModel();
    m_store.reset(columns);
    m_order.clear();
    // FetchEvents posted for the previous load still carry the old number, and fetchChunk ignores
    // them.
    ++m_generation;
    try {
        stepRows(kFirstSliceMs, kFirstSliceRows);
    } catch (...) {
        // When the first slice fails, the model ends its reset with no rows or columns before the
        // error is rethrown.
        m_store.reset({});
        m_order.clear();
        m_model->resolveColumns();
        m_model->endResetModel();
        throw;
    }
    // Until a sort, visible row r is store row r.
    for (int r = 0; r < m_store.rowCount(); ++r)
        m_order.push_back(r);
    m_state = Browse;
    // The first row becomes current, or -1 when the first slice found no rows.
    m_cur = m_order.empty() ? -1 : 0;
    m_model->resolveColumns();
    m_model->endResetModel();

    emit stateChanged();
    emit afterOpen();
    emit currentRowChanged(m_cur);
    emit currentValuesChanged();
    if (m_cur >= 0)
        emit afterScroll();
    // Rows remain after the first slice.
    if (isFetching()) {
        // The first slice waits on a timer, even a short one: a window shown
        // just now paints on its expose, which is not a posted event.  The
        // timer then queues the slice behind any paint asked for meanwhile.
        const quint64 generation = m_generation;
        // The captured generation turns this slice into a no-op if the set is closed or reopened
        // before the timer fires, and using `this` as the context drops the timer if the set is
        // destroyed first.
        QTimer::singleShot(kFirstPaintMs, this, [this, generation] { scheduleFetch(generation); });
    } else {
        emit fetchFinished();
    }
}

void RecordSet::stepRows(int budgetMs, int maxRows)
{
    try {
        // A true result from read() finalizes the statement, which ends the load.
        if (m_rows->read(m_store, budgetMs, maxRows))
            finalize();
    } catch (...) {
        finalize(); // the lock goes with the statement
        throw;
    }
}

void RecordSet::takeFetchedRows(int storeBefore)
{
    // Rows that the last step appended to the store.
    const int added = m_store.rowCount() - storeBefore;
    if (added <= 0)
        return;
    // The new rows follow the visible ones: with 1024 rows shown and 500 added, the view is told
    // of rows 1024 to 1523.
    const int first = int(m_order.size());
    m_model->beginInsertRows(QModelIndex(), first, first + added - 1);
    for (int r = storeBefore; r < storeBefore + added; ++r)
        m_order.push_back(r);
    m_model->endInsertRows();
    // A load that showed no rows at first gets a current row when its first rows arrive.
    if (m_cur < 0) {
        m_cur = 0;
        emit currentRowChanged(m_cur);
    }
    emit rowsFetched();
}

void RecordSet::fetchChunk(quint64 generation)
{
    // The event belongs to an earlier load, or the load has already finished.
    if (generation != m_generation || !isFetching())
        return;
    const int before = m_store.rowCount();
    // The error is held until the rows read before the failure have reached the view, and then it
    // is passed to the handler.
    std::optional<DbError> error;
    try {
        stepRows(kSliceMs);
    } catch (const DbError &e) {
        error = e;
        dblog::traceFailure("RecordSet background read", m_sql);
    }
    takeFetchedRows(before);
    if (error && backgroundErrorHandler())
        backgroundErrorHandler()(error->message());
    // Each slice posts the next one until the reader is done, and then fetchFinished is emitted.
    if (isFetching())
        scheduleFetch(generation);
    else
        emit fetchFinished();
}

void RecordSet::scheduleFetch(quint64 generation)
{
    // The slice is posted rather than run in place, so painting and input are handled between
    // slices.
    QCoreApplication::postEvent(this, new FetchEvent(generation), kFetchPriority);
}

void RecordSet::customEvent(QEvent *event)
{
    if (event->type() == FetchEvent::type())
        fetchChunk(static_cast<FetchEvent *>(event)->generation);
    else
        QObject::customEvent(event);
}

// Reads every remaining row at once (a budget of -1). last, append, sortBy and findNext need this,
// because they work on the whole result. Rows read before a failure are still shown before the
// error is rethrown.
void RecordSet::fetchAll()
{
    if (!isFetching())
        return;
    const int before = m_store.rowCount();
    std::optional<DbError> error;
    try {
        stepRows(-1);
    } catch (const DbError &e) {
        error = e;
    }
    takeFetchedRows(before);
    emit fetchFinished();
    if (error)
        throw *error;
}

void RecordSet::close()
{
    finalize();
    // The generation is bumped even when the set is already closed, so that no queued slice can
    // run.
    ++m_generation;
    // An already empty, inactive set sends no reset or signals.
    if (m_state == Inactive && m_store.columnCount() == 0)
        return;
    m_model->beginResetModel();
    m_store.reset({});
    m_order.clear();
    m_buffer.clear();
    m_dirty.clear();
    m_cur = -1;
    m_state = Inactive;
    m_sortField.clear();
    m_model->resolveColumns();
    m_model->endResetModel();
    emit stateChanged();
    emit afterClose();
    emit currentRowChanged(-1);
    emit currentValuesChanged();
}

int RecordSet::execSql()
{
    QSqlDatabase c = connection();
    if (!c.isOpen())
        throw DbError(QStringLiteral("数据库未连接"));
    // Runs m_sql as a statement; the rows already loaded stay as they are.
    return db::exec(c, m_sql, m_params).numRowsAffected();
}

int RecordSet::recordCount() const
{
    // While inserting, the new row sits after the stored rows, at index m_order.size().
    return int(m_order.size()) + (m_state == Insert ? 1 : 0);
}

int RecordSet::storeRow(int row) const
{
    // Gives -1 outside m_order, which also covers the row being inserted.
    return row >= 0 && row < int(m_order.size()) ? m_order[size_t(row)] : -1;
}

bool RecordSet::moveTo(int row, bool alwaysNotify)
{
    if (m_state == Inactive)
        return false;
    // Leaving a row that is being edited or inserted posts it first; if post() refuses, the set
    // stays where it was. Asking for the same row without a notice leaves the edit open.
    if (m_state == Edit || m_state == Insert) {
        if (row == m_cur && !alwaysNotify)
            return true;
        if (!post())
            return false;
    }
    const int count = recordCount();
    // Out-of-range rows are clamped: with 10 rows, row 12 becomes 9 and row -3 becomes 0; an empty
    // set gives -1.
    const int target = count == 0 ? -1 : std::clamp(row, 0, count - 1);
    const bool changed = target != m_cur;
    m_cur = target;
    if (changed || alwaysNotify) {
        emit currentRowChanged(m_cur);
        emit currentValuesChanged();
        emit afterScroll();
    }
    return true;
}

void RecordSet::first()
{
    // Notifies even when row 0 is already current.
    moveTo(0, true);
}
void RecordSet::next()
{
    // On the last row the target clamps to the same row, so nothing is emitted.
    moveTo(m_cur + 1, false);
}
bool RecordSet::setRecNo(int row)
{
    return moveTo(row, false);
}

void RecordSet::last()
{
    // Without fetching everything first, this would stop at the last row loaded so far.
    fetchAll();
    moveTo(recordCount() - 1, true);
}

int RecordSet::fieldIndex(const QString &name) const
{
    // An unknown name throws instead of returning -1.
    const int index = m_store.columnIndex(name);
    if (index < 0)
        throw DbError(QStringLiteral("没有找到字段 ") + name);
    return index;
}

QVariant RecordSet::fieldValue(const QString &name) const
{
    const int index = fieldIndex(name);
    // While editing, the buffer holds the current row's values.
    if (m_state == Edit || m_state == Insert)
        return m_buffer[index];
    if (m_cur < 0)
        return QVariant();
    return m_store.value(m_order[size_t(m_cur)], index);
}

QString RecordSet::fieldText(const QString &name) const
{
    return fieldValue(name).toString();
}

QVariant RecordSet::value(int row, int column) const
{
    // Views read the row being edited from the buffer and every other row from the store.
    if ((m_state == Edit || m_state == Insert) && row == m_cur)
        return m_buffer.value(column);
    const int s = storeRow(row);
    return s < 0 ? QVariant() : m_store.value(s, column);
}

QString RecordSet::text(int row, int column) const
{
    if ((m_state == Edit || m_state == Insert) && row == m_cur)
        return m_buffer.value(column).toString();
    const int s = storeRow(row);
    return s < 0 ? QString() : m_store.text(s, column);
}

void RecordSet::append()
{
    if (m_state == Inactive)
        throw DbError(QStringLiteral("数据集没有打开"));
    // A pending edit is posted first; if that is refused, no row is added.
    if ((m_state == Edit || m_state == Insert) && !post())
        return;
    // All rows are read first, so that no later slice puts rows at the position the new row takes.
    fetchAll();
    const int row = int(m_order.size());
    // recordCount grows by one once the state is Insert, so the state change sits inside the
    // insert notice.
    m_model->beginInsertRows(QModelIndex(), row, row);
    // cancel() returns to this row.
    m_curBeforeInsert = m_cur;
    m_state = Insert;
    m_buffer = columnDefaults();
    // Nothing is dirty yet, so post() writes only the columns that get set, and the table's
    // defaults fill the rest.
    m_dirty = QVector<bool>(m_store.columnCount(), false);
    m_cur = row;
    m_model->endInsertRows();
    emit stateChanged();
    emit currentRowChanged(m_cur);
    emit currentValuesChanged();
    emit afterScroll();
}

QVector<QVariant> RecordSet::columnDefaults() const
{
    // A new row shows what the database will store for the columns left
    // untouched (they are not written, so the table's defaults apply).
    QVector<QVariant> values(m_store.columnCount());
    if (m_table.isEmpty())
        return values;
    try {
        const QSqlDatabase conn = connection();
        // Pairs of column name and default text.
        const QList<QPair<QString, QString>> defaults = db::Engine::of(conn).columnDefaults(conn, m_table);
        for (const auto &[name, d] : defaults) {
            const int c = m_store.columnIndex(name);
            if (c < 0 || d.isEmpty())
                continue;
            // A whole number becomes an integer, and a quoted text loses its quotes, with doubled
            // quotes halved ('it''s' becomes it's). Any other default leaves the cell empty.
            bool number = false;
            const qlonglong n = d.toLongLong(&number);
            if (number)
                values[c] = n;
            else if (d.size() >= 2 && d.startsWith(QLatin1Char('\'')) && d.endsWith(QLatin1Char('\'')))
                values[c] = d.mid(1, d.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
        }
    } catch (const DbError &) {
        // Without the defaults the new row simply starts empty.
        dblog::traceFailure("RecordSet column defaults", QStringLiteral("pragma"));
    }
    return values;
}

void RecordSet::edit()
{
    // Already editing: the buffer is kept.
    if (m_state == Edit || m_state == Insert)
        return;
    if (m_state == Inactive || m_cur < 0)
        throw DbError(QStringLiteral("没有可以修改的记录"));
    const int s = m_order[size_t(m_cur)];
    // The buffer starts as a copy of the stored row.
    m_buffer.resize(m_store.columnCount());
    for (int c = 0; c < m_store.columnCount(); ++c)
        m_buffer[c] = m_store.value(s, c);
    m_dirty = QVector<bool>(m_store.columnCount(), false);
    m_state = Edit;
    emit stateChanged();
}

void RecordSet::setFieldValue(const QString &name, const QVariant &value)
{
    const int index = fieldIndex(name);
    // Setting a value while browsing starts an edit implicitly.
    if (m_state == Browse)
        edit();
    if (m_state != Edit && m_state != Insert)
        throw DbError(QStringLiteral("数据集没有打开"));
    m_buffer[index] = value;
    m_dirty[index] = true;
    // Looks for the first view column that shows this store column; when none does, no dataChanged
    // is sent.
    const int col = int(std::find(m_model->m_store.begin(), m_model->m_store.end(), index) - m_model->m_store.begin());
    if (col < int(m_model->m_store.size()))
        emit m_model->dataChanged(m_model->index(m_cur, col), m_model->index(m_cur, col));
    emit currentValuesChanged();
}

QVariant RecordSet::storedFieldValue(const QString &name) const
{
    // Only an edited row has a stored version; Insert and Browse give a null value.
    if (m_state != Edit)
        return QVariant();
    return m_store.value(m_order[size_t(m_cur)], fieldIndex(name));
}

void RecordSet::restoreFieldValue(const QString &name)
{
    if (m_state != Edit)
        return;
    const int index = fieldIndex(name);
    // The flag is cleared as well, so post() no longer writes this column.
    m_buffer[index] = storedFieldValue(name);
    m_dirty[index] = false;
    const int col = int(std::find(m_model->m_store.begin(), m_model->m_store.end(), index) - m_model->m_store.begin());
    if (col < int(m_model->m_store.size()))
        emit m_model->dataChanged(m_model->index(m_cur, col), m_model->index(m_cur, col));
    emit currentValuesChanged();
}

// Reads the row that matches `where` from the table and appends it to the store as a new row,
// returning its index. The old store row stays and is no longer used. Gives -1 when no row
// matches, when the table lacks one of the set's columns, or when the read fails.
int RecordSet::rereadRow(const QString &where, const QVariant &key)
{
    try {
        const QSqlDatabase conn = connection();
        RowStore now;
        if (!db::Engine::of(conn).readRow(conn, m_table, where, key, now, false))
            return -1;
        // The cells are copied in the set's column order, so the new store row lines up with the
        // others.
        const int n = m_store.columnCount();
        std::vector<RowStore::CellType> types(static_cast<size_t>(n));
        std::vector<const char *> data(static_cast<size_t>(n));
        std::vector<int> lengths(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) {
            const int i = now.columnIndex(m_store.columns()[c]);
            // Columns the table lacks (computed ones) keep what the buffer held.
            if (i < 0)
                return -1;
            const std::string_view raw = now.raw(0, i);
            types[size_t(c)] = now.type(0, i);
            data[size_t(c)] = raw.data();
            lengths[size_t(c)] = int(raw.size());
        }
        return m_store.appendCells(types.data(), data.data(), lengths.data());
    } catch (...) {
        // The row then shows what was posted, as the buffer held it.
        dblog::traceFailure("RecordSet re-read after a write", QStringLiteral("select"));
        return -1;
    }
}

// Compares only the columns that both the table and the set have. Returns RowConflict::Deleted or
// RowConflict::Changed, or -1 when the two rows match.
int RecordSet::storedRowDiffers(int row, const QVariant &key)
{
    RowStore now;
    if (!readStoredRow(connection(), m_table, m_keyField, key, now))
        return RowConflict::Deleted;
    for (int i = 0; i < now.columnCount(); ++i) {
        const int c = m_store.columnIndex(now.columns()[i]);
        if (c >= 0 && (m_store.type(row, c) != now.type(0, i) || m_store.raw(row, c) != now.raw(0, i)))
            return RowConflict::Changed;
    }
    return -1;
}

// Points the current row at the stored row as it is now, so that the next post compares against
// it; the edited buffer is kept. The key comes from the buffer.
void RecordSet::rebaseCurrentRow()
{
    if (m_state != Edit)
        return;
    const int stored = rereadRow(ident(m_keyField) + QStringLiteral("=?"), m_buffer[fieldIndex(m_keyField)]);
    if (stored < 0)
        throw RowConflict(RowConflict::Deleted);
    m_order[size_t(m_cur)] = stored;
}

void RecordSet::reloadCurrentRow()
{
    if (m_cur < 0 || m_state == Insert)
        return;
    // The key is taken from the stored row, not the buffer, before the edit is dropped.
    const QVariant key = m_store.value(m_order[size_t(m_cur)], fieldIndex(m_keyField));
    m_state = Browse;
    m_buffer.clear();
    m_dirty.clear();
    // The state is already Browse if this throws.
    const int stored = rereadRow(ident(m_keyField) + QStringLiteral("=?"), key);
    if (stored < 0)
        throw RowConflict(RowConflict::Deleted);
    m_order[size_t(m_cur)] = stored;
    emit m_model->dataChanged(m_model->index(m_cur, 0), m_model->index(m_cur, std::max(0, m_model->columnCount() - 1)));
    emit stateChanged();
    emit currentValuesChanged();
}

bool RecordSet::post()
{
    if (m_state == Inactive)
        throw DbError(QStringLiteral("数据集没有打开"));
    if (m_state == Browse)
        return true;
    // aboutToPost is emitted first; beforePost can then refuse, which returns false and leaves the
    // edit open.
    emit aboutToPost();
    if (beforePost && !beforePost())
        return false;
    if (m_table.isEmpty())
        throw DbError(QStringLiteral("数据集不能修改"));

    QSqlDatabase c = connection();
    QStringList names;
    QVariantList values;
    // Only touched columns are written: editing Name alone gives update T set "Name"=? where
    // "Key"=?.
    for (int i = 0; i < m_store.columnCount(); ++i) {
        if (!m_dirty[i])
            continue;
        names << ident(m_store.columns()[i]);
        values << m_buffer[i];
    }

    int stored = -1;
    if (m_state == Insert) {
        QString sql;
        // With no column touched, the row comes from the table's defaults alone.
        if (names.isEmpty()) {
            sql = QStringLiteral("insert into %1 default values").arg(ident(m_table));
        } else {
            QStringList marks;
            for (int i = 0; i < names.size(); ++i)
                marks << QStringLiteral("?");
            sql = QStringLiteral("insert into %1 (%2) values (%3)")
                      .arg(ident(m_table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        }
        // The insert returns a condition and key that find the new row; when the condition is
        // empty, the buffer is stored as it was posted.
        const db::NewRow written = db::Engine::of(c).insert(c, sql, values, ident(m_keyField));
        if (!written.where.isEmpty())
            stored = rereadRow(written.where, written.key);
    } else {
        const int keyIndex = fieldIndex(m_keyField);
        // The update looks the row up by its old key, while the re-read below uses the buffer's
        // key, so changing the key column works.
        const QVariant oldKey = m_store.value(m_order[size_t(m_cur)], keyIndex);
        if (!names.isEmpty()) {
            QStringList pairs;
            for (const QString &n : names)
                pairs << n + QStringLiteral("=?");
            // The check and the write are one transaction, so that no other
            // writer can slip in between them.
            db::Transaction transaction(c);
            // A stored row that differs from the one loaded refuses the write, so a change made by
            // another operator is not overwritten.
            if (const int differs = storedRowDiffers(m_order[size_t(m_cur)], oldKey); differs >= 0)
                throw RowConflict(RowConflict::Kind(differs));
            const int changed = db::exec(c,
                                         QStringLiteral("update %1 set %2 where %3=?")
                                             .arg(ident(m_table), pairs.join(QLatin1Char(',')), ident(m_keyField)),
                                         values + QVariantList{oldKey})
                                    .numRowsAffected();
            // Covers a row deleted between the check and the update.
            if (changed == 0)
                throw RowConflict(RowConflict::Deleted);
            transaction.commit();
        }
        // The row is re-read even when nothing was written, so it shows what the table now holds.
        stored = rereadRow(ident(m_keyField) + QStringLiteral("=?"), m_buffer[keyIndex]);
    }
    if (stored < 0)
        stored = m_store.appendValues(m_buffer);

    // m_cur for an insert equals the old m_order size, so the push lands the row at that position.
    if (m_state == Insert)
        m_order.push_back(stored);
    else
        m_order[size_t(m_cur)] = stored;
    m_state = Browse;
    m_buffer.clear();
    m_dirty.clear();
    emit m_model->dataChanged(m_model->index(m_cur, 0), m_model->index(m_cur, std::max(0, m_model->columnCount() - 1)));
    emit stateChanged();
    emit currentValuesChanged();
    return true;
}

void RecordSet::cancel()
{
    if (m_state == Insert) {
        const int row = m_cur;
        // The extra insert row leaves the view.
        m_model->beginRemoveRows(QModelIndex(), row, row);
        m_state = Browse;
        m_buffer.clear();
        m_dirty.clear();
        // Returns to the row that was current before append, clamped to the rows that remain.
        m_cur = m_order.empty() ? -1 : std::clamp(m_curBeforeInsert, 0, int(m_order.size()) - 1);
        m_model->endRemoveRows();
        emit stateChanged();
        emit currentRowChanged(m_cur);
        emit currentValuesChanged();
        emit afterScroll();
    } else if (m_state == Edit) {
        m_state = Browse;
        m_buffer.clear();
        m_dirty.clear();
        emit m_model->dataChanged(m_model->index(m_cur, 0),
                                  m_model->index(m_cur, std::max(0, m_model->columnCount() - 1)));
        emit stateChanged();
        emit currentValuesChanged();
    }
}

void RecordSet::deleteRecord()
{
    if (m_state == Insert) {
        cancel();
        return;
    }
    if (m_state == Inactive || m_cur < 0)
        throw DbError(QStringLiteral("没有可以删除的记录"));
    if (m_table.isEmpty())
        throw DbError(QStringLiteral("数据集不能修改"));
    // Deleting while editing drops the edit first.
    if (m_state == Edit)
        cancel();
    const QVariant key = m_store.value(m_order[size_t(m_cur)], fieldIndex(m_keyField));
    // If the delete throws, the row stays shown.
    db::exec(connection(), QStringLiteral("delete from %1 where %2=?").arg(ident(m_table), ident(m_keyField)), {key});
    const int row = m_cur;
    m_model->beginRemoveRows(QModelIndex(), row, row);
    m_order.erase(m_order.begin() + row);
    // The current row keeps its index, or moves to the new last row when the last row was deleted.
    m_cur = m_order.empty() ? -1 : std::min(row, int(m_order.size()) - 1);
    m_model->endRemoveRows();
    emit currentRowChanged(m_cur);
    emit currentValuesChanged();
    emit afterScroll();
}

void RecordSet::sortBy(const QString &field, Qt::SortOrder order)
{
    if (m_state == Inactive)
        return;
    if ((m_state == Edit || m_state == Insert) && !post())
        return;
    fetchAll();
    const int column = fieldIndex(field);
    const int currentStore = storeRow(m_cur);

    // Persistent indexes follow their records through the sort.
    emit m_model->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The old order maps an old visible row to its store row, and `position` maps that store row
    // to its new visible row.
    const std::vector<int> before = m_order;
    m_store.sortRows(m_order, column, order == Qt::DescendingOrder);
    // Store rows no longer in m_order, such as versions replaced by a re-read, stay at -1.
    std::vector<int> position(size_t(m_store.rowCount()), -1);
    for (size_t i = 0; i < m_order.size(); ++i)
        position[size_t(m_order[i])] = int(i);
    const QModelIndexList persistent = m_model->persistentIndexList();
    QModelIndexList moved;
    for (const QModelIndex &index : persistent) {
        // Example: an index on row 3 that shows store row 7, sorted to the top, moves to row 0.
        const int s = before[size_t(index.row())];
        moved << m_model->index(position[size_t(s)], index.column());
    }
    m_model->changePersistentIndexList(persistent, moved);
    m_sortField = field;
    m_sortOrder = order;
    // The current row follows its record.
    m_cur = currentStore < 0 ? m_cur : position[size_t(currentStore)];
    emit m_model->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit currentRowChanged(m_cur);
}

int RecordSet::findNext(const QString &needle, const QStringList &fields) const
{
    // The search covers every row, so the rest of the load is read even from this const method.
    const_cast<RecordSet *>(this)->fetchAll();
    std::vector<int> columns;
    for (const QString &f : fields) {
        const int c = m_store.columnIndex(f);
        if (c >= 0)
            columns.push_back(c);
    }
    // The search starts after the current row; fields that are not in the set are skipped.
    return m_store.find(m_order, columns, m_cur + 1, needle);
}

// The sets as they are now, guarded: a slot run by the work on one set may
// create or destroy others.
static QList<QPointer<RecordSet>> currentSets()
{
    QList<QPointer<RecordSet>> sets;
    for (RecordSet *set : allSets())
        sets << set;
    return sets;
}

void RecordSet::completePendingFetches()
{
    // Every set still loading reads its remaining rows. A set whose read fails has its statement
    // dropped, as the trace names a load before a write.
    for (const QPointer<RecordSet> &set : currentSets()) {
        if (!set)
            continue;
        try {
            set->fetchAll();
        } catch (...) {
            dblog::traceFailure("RecordSet load before a write", set->m_sql);
            set->finalize(); // the lock goes with the statement
        }
    }
}

void RecordSet::closeAllOnConnection(const QString &connectionName)
{
    // Sets on other connections are left open.
    for (const QPointer<RecordSet> &set : currentSets())
        if (set && set->m_connection == connectionName)
            set->close();
}

void RecordSet::setBackgroundErrorHandler(std::function<void(const QString &)> handler)
{
    // One handler serves every set.
    backgroundErrorHandler() = std::move(handler);
}

// ---------------------------------------------------------------------------

RecordModel::RecordModel(RecordSet *set) : QAbstractTableModel(set), m_set(set) {}

// Each entry names the field that a view column shows, along with its title and background.
void RecordModel::setColumns(const QList<Column> &columns)
{
    beginResetModel();
    m_columns = columns;
    resolveColumns();
    endResetModel();
}

// With no columns set, every store column is shown in order. A named field that the store lacks
// maps to -1 and shows empty and not editable.
void RecordModel::resolveColumns()
{
    m_store.clear();
    if (m_columns.isEmpty()) {
        for (int i = 0; i < m_set->m_store.columnCount(); ++i)
            m_store.push_back(i);
        return;
    }
    for (const Column &c : m_columns)
        m_store.push_back(m_set->m_store.columnIndex(c.field));
}

int RecordModel::storeColumn(int column) const
{
    return column >= 0 && column < int(m_store.size()) ? m_store[size_t(column)] : -1;
}

int RecordModel::rowCount(const QModelIndex &parent) const
{
    // Includes the row being inserted.
    return parent.isValid() ? 0 : m_set->recordCount();
}

int RecordModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_store.size());
}

QVariant RecordModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        const int c = storeColumn(index.column());
        // Text goes through the set, so the row being edited shows its buffer.
        return c < 0 ? QString() : m_set->text(index.row(), c);
    }
    // Only the configured columns have a background.
    if (role == Qt::BackgroundRole && index.column() < m_columns.size()) {
        return m_columns[index.column()].background;
    }
    return {};
}

QVariant RecordModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Only the current row has a mark in the vertical header; every other row is blank.
    if (orientation == Qt::Vertical) // the current-row marker
        return section == m_set->recNo() ? QStringLiteral("\u25B8") : QString();
    if (section < m_columns.size())
        return m_columns[section].title;
    const int c = storeColumn(section);
    return c < 0 ? QVariant() : QVariant(m_set->m_store.columns()[c]);
}

Qt::ItemFlags RecordModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Cells become editable only when m_editable is set and the column maps to a store column.
    return m_editable && storeColumn(index.column()) >= 0 ? flags | Qt::ItemIsEditable : flags;
}
