#pragma once
// An updatable record set over one query: SQL text with bound values, a
// current row with an after-scroll notification, append / edit / post /
// cancel / delete with a before-post hook that can refuse, in-memory sorting,
// and an item model for grids.
//
// Large results load in steps: open() reads what it can in a few
// milliseconds, the rest follows from the event loop, so the first screen of
// a grid paints at once.  Anything that needs every row (sorting, appending,
// finding, fetchAll) completes the load first.  Operations that fail throw
// DbError; window handlers catch it and show the error report.

#include "Db.h"
#include "RowStore.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class RecordModel;
namespace db {
class RowSource;
}

// A change that was not written because the stored row is no longer the one
// the operator started from.
class RowConflict : public DbError {
public:
    enum Kind { Deleted, Changed };
    explicit RowConflict(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A row as stored, compared byte for byte: equal stamps mean an unchanged
// row; a null stamp means the row is gone.  `table` and `keyField` are names
// from code, never user text.
QByteArray StoredRowStamp(const QSqlDatabase &db, const QString &table, const QString &keyField, const QVariant &key);

class RecordSet : public QObject {
    Q_OBJECT
public:
    enum State { Inactive, Browse, Edit, Insert };

    explicit RecordSet(QObject *parent = nullptr,
                       const QString &connectionName = QString::fromLatin1(db::kSharedConnection));
    ~RecordSet() override;

    // What the set runs.  Values in `params` fill the statement's ? marks.
    void setSql(const QString &text, const QVariantList &params = {});
    QString sql() const { return m_sql; }
    QVariantList params() const { return m_params; }
    QString connectionName() const { return m_connection; }
    // The table that posts and deletes go to, and the column naming a row.
    void setUpdateTable(const QString &table, const QString &keyField = QStringLiteral("ID"));

    void open();
    void close();
    bool isOpen() const { return m_state != Inactive; }
    // Runs the set's SQL as a statement without rows; returns how many rows
    // it changed.
    int execSql();

    State state() const { return m_state; }
    bool isEmpty() const { return recordCount() == 0; }
    // Rows held (loaded so far, plus a row being appended).
    int recordCount() const;
    bool isFetching() const { return m_rows != nullptr; }
    void fetchAll();

    // Current row, 0-based; -1 when there is none.
    int recNo() const { return m_cur; }
    void first();
    void last();
    void next();
    // Moves to `row` (posting a pending change first); false when refused.
    bool setRecNo(int row);

    QStringList fieldNames() const { return m_store.columns(); }
    bool hasField(const QString &name) const { return m_store.columnIndex(name) >= 0; }
    QVariant fieldValue(const QString &name) const;
    // The field of the current row as text; "" when null or without a row.
    QString fieldText(const QString &name) const;
    QVariant value(int row, int column) const;
    QString text(int row, int column) const;

    void append();
    void edit();
    void setFieldValue(const QString &name, const QVariant &value);
    // While a stored row is changed: the field as the row holds it stored,
    // and putting the field back to that (no change left to write).
    QVariant storedFieldValue(const QString &name) const;
    void restoreFieldValue(const QString &name);
    // Writes the pending row.  False when beforePost refused (nothing
    // written, the row stays pending); throws DbError when the database
    // refuses, and RowConflict when a changed row was meanwhile changed or
    // deleted by someone else (nothing written, the change stays pending).
    bool post();
    // Takes the stored row as the base of the pending change, so that the
    // next post overwrites what someone else changed.
    void rebaseCurrentRow();
    // Drops the pending change and shows the row as stored now.
    void reloadCurrentRow();
    void cancel();
    void deleteRecord();

    // Runs before every write of a row; return false to refuse it silently.
    std::function<bool()> beforePost;

    void sortBy(const QString &field, Qt::SortOrder order);
    QString sortField() const { return m_sortField; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    // Next row after the current one (wrapping) with a cell of `fields`
    // containing `needle`; -1 when none.
    int findNext(const QString &needle, const QStringList &fields) const;

    RecordModel *model() const { return m_model; }
    const RowStore &store() const { return m_store; }
    int storeRow(int row) const;

    // Completes every load in progress: a pending read blocks writers on
    // other connections.
    static void completePendingFetches();
    // Closes every set on a connection that is about to be closed.
    static void closeAllOnConnection(const QString &connectionName);
    // Where a failure while loading in the background is reported.
    static void setBackgroundErrorHandler(std::function<void(const QString &)> handler);

signals:
    void afterOpen();
    void afterClose();
    void afterScroll();
    void stateChanged();
    void currentRowChanged(int row);
    // Values of the current row changed (a post, a cancel, a field set).
    void currentValuesChanged();
    void rowsFetched();
    void fetchFinished();
    // A pending row is about to be written (before beforePost): controls
    // showing its fields put in what they show.
    void aboutToPost();

protected:
    void customEvent(QEvent *event) override;

private:
    bool moveTo(int row, bool alwaysNotify);
    void startLoading(const QStringList &columns);
    void scheduleFetch(quint64 generation);
    // Steps until done, `budgetMs` have passed (-1: no limit) or `maxRows`
    // rows were read (-1: no limit).
    void stepRows(int budgetMs, int maxRows = -1);
    void takeFetchedRows(int storeBefore);
    void fetchChunk(quint64 generation);
    void finalize();
    QSqlDatabase connection() const;
    int fieldIndex(const QString &name) const;
    int rereadRow(const QString &where, const QVariant &key);
    // Deleted / Changed when the stored row differs from store row `row`; -1 when it matches.
    int storedRowDiffers(int row, const QVariant &key);
    QVector<QVariant> columnDefaults() const;

    QString m_connection;
    QString m_sql;
    QVariantList m_params;
    QString m_table;
    QString m_keyField = QStringLiteral("ID");

    State m_state = Inactive;
    RowStore m_store;
    std::vector<int> m_order; // view row -> store row
    int m_cur = -1;
    int m_curBeforeInsert = -1;
    QVector<QVariant> m_buffer;
    QVector<bool> m_dirty;
    QString m_sortField;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    // The rows still to be read, as the connection's engine reads them.
    std::unique_ptr<db::RowSource> m_rows;
    quint64 m_generation = 0;
    RecordModel *m_model;

    friend class RecordModel;
};

// The rows of a record set as a table model.  The grid chooses the columns
// it shows, their titles and background colours.
class RecordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString field;
        QString title;
        QVariant background; // a QColor, set by the grid
    };
    explicit RecordModel(RecordSet *set);
    void setColumns(const QList<Column> &columns);
    const QList<Column> &columns() const { return m_columns; }
    int storeColumn(int column) const;
    // Cells report themselves editable (an editable grid writes them).
    void setEditable(bool editable) { m_editable = editable; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void resolveColumns();

    RecordSet *m_set;
    QList<Column> m_columns;
    std::vector<int> m_store; // model column -> store column (-1: absent)
    bool m_editable = false;
    friend class RecordSet;
};
