/*
 * Shows a record set's rows in a table view, with an optional second view laid over its left edge
 * to hold the first columns still, and a painted footer row. The grid keeps the view's current row
 * and the record set's current row in step both ways. syncFromDataSet moves the view when the set
 * moves, and syncToDataSet moves the set when the operator moves. The m_syncing and
 * m_modelChanging guards stop each from echoing the other, or from acting while rows come and go.
 * Cell edits go from GridCellDelegate into writeCell, and an event filter on the views adds the
 * menu, keys, wheel and double clicks.
 */
#include "DataGrid.h"

#include "Controls.h"
#include "Dialogs.h"
#include "GridExport.h"
#include "RecordSet.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

// The footer row, drawn in line with the grid's columns.
class GridFooter : public QWidget {
public:
    // One text line plus 8 pixels high. The accessibility factory is installed only when the first
    // footer is built.
    explicit GridFooter(DataGrid *grid) : QWidget(grid), m_grid(grid)
    {
        setFixedHeight(fontMetrics().height() + 8);
        installAccessibleFactory();
    }

    // What the footer says, column by column ("合计 12"), for screen readers.
    QString spokenText() const
    {
        QStringList parts;
        for (int c = 0; c < m_grid->m_columns.size(); ++c) {
            const QString text = m_grid->footerText(c);
            if (!text.isEmpty() && !m_grid->m_view->horizontalHeader()->isSectionHidden(c))
                parts << text;
        }
        return parts.join(QLatin1Char(' '));
    }
    // Each footer cell under its column's title ("客户名称：12").
    QString spokenDetail() const
    {
        QStringList parts;
        for (int c = 0; c < m_grid->m_columns.size(); ++c) {
            const QString text = m_grid->footerText(c);
            if (!text.isEmpty() && !m_grid->m_view->horizontalHeader()->isSectionHidden(c))
                parts << m_grid->m_columns[c].title + QStringLiteral("：") + text;
        }
        return parts.join(QStringLiteral("；"));
    }

    // The shown values changed (a count, the scroll position).
    void changed()
    {
        update();
        if (QAccessible::isActive()) {
            QAccessibleEvent event(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
    }

protected:
    // Each cell is drawn at its column's x. Frozen columns take their position from the frozen
    // header, which never scrolls; the others take it from the main header, which moves with
    // horizontal scrolling. The clip keeps a scrolled column out of the frozen strip. Example:
    // frame 1 and row header 14 give left 15; frozen widths 80 and 60 give frozenRight 155, so a
    // scrolled cell starting at 65 is drawn only from 155.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        QTableView *view = m_grid->m_view;
        QHeaderView *header = view->horizontalHeader();
        const int left = view->frameWidth()
                         + (view->verticalHeader()->isVisible() ? view->verticalHeader()->width() : 0);
        const int frozenRight = left + frozenWidth();
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, 0, width(), 0);
        for (int c = 0; c < m_grid->m_columns.size(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            const bool frozen = c < m_grid->m_frozenCount;
            int x = left
                    + (frozen ? m_grid->m_frozen->horizontalHeader()->sectionViewportPosition(c)
                              : header->sectionViewportPosition(c));
            const QRect cell(x, 1, header->sectionSize(c), height() - 1);
            p.save();
            p.setClipRect(frozen ? QRect(left, 0, frozenRight - left, height())
                                 : QRect(frozenRight, 0, width() - frozenRight, height()));
            p.setPen(palette().color(QPalette::Mid));
            p.drawLine(cell.right(), 0, cell.right(), height());
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, m_grid->footerText(c));
            p.restore();
        }
    }

private:
    // The same sum updateFrozenGeometry uses for the frozen view's width, bounded by the column
    // count in case m_frozenCount is larger.
    int frozenWidth() const
    {
        int w = 0;
        for (int c = 0; c < m_grid->m_frozenCount && c < m_grid->m_columns.size(); ++c)
            w += m_grid->m_view->horizontalHeader()->sectionSize(c);
        return w;
    }
    static void installAccessibleFactory();
    DataGrid *m_grid;
};

// The editor of a cell: a plain line edit whose text goes into the current
// row through the grid, so that a failure reaches the error report.
class GridCellDelegate : public QStyledItemDelegate {
public:
    explicit GridCellDelegate(DataGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // A frameless edit with no length cap, so long stored text is not cut. It is remembered in
    // m_open (mutable, as this override is const) so commitAndClose can finish it from outside the
    // view.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *edit = new QLineEdit(parent);
        edit->setFrame(false);
        edit->setMaxLength(kUnlimitedLength);
        m_open = edit;
        return edit;
    }
    // The model is bypassed: the text goes through writeCell, which runs the write inside Guarded.
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            m_grid->writeCell(index, edit->text());
    }
    // The QPointer also clears itself when the editor is deleted; this only drops it when the view
    // destroys the remembered editor.
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        if (m_open == editor)
            m_open = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    QWidget *openEditor() const { return m_open; }
    // Returns false when no editor is open. Otherwise commitData runs setModelData, and so
    // writeCell, before the editor closes. m_open is cleared first so that a call made during
    // these emits finds nothing to commit.
    bool commitAndClose()
    {
        QWidget *editor = m_open;
        if (!editor)
            return false;
        m_open = nullptr;
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        return true;
    }

private:
    DataGrid *m_grid;
    mutable QPointer<QWidget> m_open;
};

namespace {
// The footer is painted, so assistive technology learns its text from here.
class FooterAccessible : public QAccessibleWidget {
public:
    explicit FooterAccessible(GridFooter *footer) : QAccessibleWidget(footer, QAccessible::Footer) {}
    // Name and Value both give the short text; Description gives each cell with its column title.
    QString text(QAccessible::Text t) const override
    {
        const auto *footer = static_cast<const GridFooter *>(widget());
        switch (t) {
        case QAccessible::Name:
        case QAccessible::Value: return footer->spokenText();
        case QAccessible::Description: return footer->spokenDetail();
        default: return QAccessibleWidget::text(t);
        }
    }
};

// Qt asks each installed factory about objects; returning null for anything that is not a
// GridFooter leaves those objects to other factories.
QAccessibleInterface *footerFactory(const QString &, QObject *object)
{
    if (auto *footer = dynamic_cast<GridFooter *>(object))
        return new FooterAccessible(footer);
    return nullptr;
}
} // namespace

// The function-local static is initialised once, so the factory is installed once however many
// grids are built.
void GridFooter::installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(footerFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

namespace {
// Both views get the same settings so the frozen strip looks and behaves like the main view.
// Editing starts off (setEditable turns it on only for the main view). View sorting is off because
// header clicks go to sortByColumn. Rows are a fixed text line plus 6 pixels, so the two views'
// rows line up.
void configureView(QTableView *view)
{
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(false);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setSectionsClickable(true);
    view->horizontalHeader()->setStretchLastSection(false);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->verticalHeader()->setMinimumSectionSize(8);
}
} // namespace

// The frozen view is a child of the main view, placed over its left edge by updateFrozenGeometry
// rather than by the layout. The footer stays hidden until setFooterVisible.
DataGrid::DataGrid(QWidget *parent)
    : QWidget(parent), m_view(new QTableView(this)), m_frozen(new QTableView(m_view)), m_footer(new GridFooter(this)),
      m_cells(new GridCellDelegate(this)), m_menu(new QMenu(this))
{
    m_menu->setObjectName(QStringLiteral("gridMenu"));
    m_exportAction = m_menu->addAction(QStringLiteral("导出到Excel…"));
    m_exportAction->setObjectName(QStringLiteral("actExport"));
    connect(m_exportAction, &QAction::triggered, this, [this] { ExportGrid(this); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    layout->addWidget(m_footer);
    m_footer->setObjectName(QStringLiteral("footer"));
    m_footer->hide();

    configureView(m_view);
    m_view->verticalHeader()->setFixedWidth(14);
    m_view->setObjectName(QStringLiteral("view"));
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    m_view->setItemDelegate(m_cells);

    configureView(m_frozen);
    m_frozen->setObjectName(QStringLiteral("frozenView"));
    // It never takes focus; eventFilter hands its clicks and wheel turns to the main view.
    m_frozen->setFocusPolicy(Qt::NoFocus);
    m_frozen->verticalHeader()->hide();
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setFrameShape(QFrame::NoFrame);
    m_frozen->viewport()->installEventFilter(this);
    m_frozen->hide();

    // The two vertical scroll bars follow each other. setValue emits only on a real change, so
    // this pair does not loop.
    connect(m_view->verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, m_view->verticalScrollBar(),
            &QAbstractSlider::setValue);
    // Only the main view scrolls sideways, and that moves where unfrozen footer cells belong.
    connect(m_view->horizontalScrollBar(), &QAbstractSlider::valueChanged, m_footer, qOverload<>(&QWidget::update));
    // A width change in the main header is copied to the frozen header for frozen columns, then
    // the strip is resized and the footer redrawn.
    connect(m_view->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section < m_frozenCount)
            m_frozen->horizontalHeader()->resizeSection(section, size);
        updateFrozenGeometry();
        m_footer->changed();
    });
    for (QTableView *v : {m_view, m_frozen}) {
        connect(v, &QAbstractItemView::doubleClicked, this, [this] { emit doubleClicked(); });
        connect(v->horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::sortByColumn);
    }
}

// Connections to an earlier set are dropped so it no longer drives this grid. The change counter
// restarts because a hold from the old model may never be released. set must not be null.
void DataGrid::setDataSet(RecordSet *set)
{
    for (const auto &c : m_setConnections)
        disconnect(c);
    m_setConnections.clear();
    m_modelChanging = 0;
    m_set = set;
    set->model()->setEditable(m_editable);
    // While rows come and go the record set decides the current row, not the
    // view (which moves its current index off a removed row, or onto the
    // first row when it gets the focus after a reset): a move from the view
    // then would post a row that is being dropped.  These run before the
    // views hear of a change, their counterparts below after them.
    QAbstractItemModel *model = set->model();
    const auto hold = [this] { ++m_modelChanging; };
    m_setConnections << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, hold);
    m_setConnections << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, hold);
    m_setConnections << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, hold);
    m_setConnections << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, hold);
    m_view->setModel(set->model());
    m_frozen->setModel(set->model());
    // Sharing one selection model makes a row picked in either view the same selection.
    m_frozen->setSelectionModel(m_view->selectionModel());
    m_setConnections << connect(set, &RecordSet::currentRowChanged, this, &DataGrid::syncFromDataSet);
    m_setConnections << connect(set, &RecordSet::rowsFetched, m_footer, &GridFooter::changed);
    // The counter never drops below zero. At zero, the view is put back on the set's row if it
    // drifted. Example: rowsAboutToBeRemoved raises the count to 1, and the view's move off the
    // removed row is ignored by syncToDataSet. rowsRemoved then brings the count to 0 and puts the
    // view back on recNo.
    const auto release = [this] {
        m_modelChanging = qMax(0, m_modelChanging - 1);
        if (m_modelChanging == 0 && m_set && m_view->currentIndex().row() != m_set->recNo())
            syncFromDataSet(m_set->recNo());
    };
    m_setConnections << connect(model, &QAbstractItemModel::modelReset, this, release);
    m_setConnections << connect(model, &QAbstractItemModel::rowsRemoved, this, release);
    m_setConnections << connect(model, &QAbstractItemModel::rowsInserted, this, release);
    m_setConnections << connect(model, &QAbstractItemModel::layoutChanged, this, release);
    // After a reset the columns may differ, so the frozen columns, sort marks and count footer are
    // refreshed.
    m_setConnections << connect(set->model(), &QAbstractItemModel::modelReset, this, [this] {
        applyFrozenColumns();
        updateSortMarks();
        m_footer->changed();
    });
    m_setConnections << connect(set->model(), &QAbstractItemModel::rowsRemoved, m_footer, &GridFooter::changed);
    m_setConnections << connect(set->model(), &QAbstractItemModel::rowsInserted, m_footer, &GridFooter::changed);
    // The operator moving the view's current row is what moves the set.
    m_setConnections << connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                                [this](const QModelIndex &current) { syncToDataSet(current.row()); });
    // Columns stored before any set existed are applied to the new model here.
    setColumns(m_columns);
    syncFromDataSet(set->recNo());
}

// Without a set the columns are only stored, and setDataSet applies them later. An invalid
// background colour becomes a null QVariant. Widths go to both headers so frozen and main columns
// match.
void DataGrid::setColumns(const QList<Column> &columns)
{
    m_columns = columns;
    if (!m_set)
        return;
    QList<RecordModel::Column> cols;
    for (const Column &c : columns)
        cols << RecordModel::Column{c.field, c.title, c.background.isValid() ? QVariant(c.background) : QVariant()};
    m_set->model()->setColumns(cols);
    for (int i = 0; i < columns.size(); ++i) {
        m_view->horizontalHeader()->resizeSection(i, columns[i].width);
        m_frozen->horizontalHeader()->resizeSection(i, columns[i].width);
    }
    applyFrozenColumns();
}

// A count of 0 or less hides the frozen view. stackUnder keeps the main viewport beneath its
// sibling frozen view, so the strip is drawn on top.
void DataGrid::setFrozenColumns(int count)
{
    m_frozenCount = count;
    m_frozen->setVisible(count > 0);
    if (count > 0)
        m_view->viewport()->stackUnder(m_frozen);
    applyFrozenColumns();
}

// The frozen view hides every column from m_frozenCount on and copies the main widths for the
// rest.
void DataGrid::applyFrozenColumns()
{
    if (m_frozenCount <= 0)
        return;
    const int n = m_frozen->model() ? m_frozen->model()->columnCount() : 0;
    for (int c = 0; c < n; ++c) {
        m_frozen->setColumnHidden(c, c >= m_frozenCount);
        if (c < m_frozenCount)
            m_frozen->horizontalHeader()->resizeSection(c, m_view->horizontalHeader()->sectionSize(c));
    }
    updateFrozenGeometry();
}

// Placed past the row header and frame, as wide as the frozen columns, and covering the title row
// plus the viewport but not the horizontal scroll bar. Example: frame 1 and row header 14 put it
// at x 15, y 1; widths 80 and 60 make it 140 wide.
void DataGrid::updateFrozenGeometry()
{
    if (m_frozenCount <= 0)
        return;
    int width = 0;
    for (int c = 0; c < m_frozenCount && c < m_columns.size(); ++c)
        width += m_view->horizontalHeader()->sectionSize(c);
    m_frozen->horizontalHeader()->setFixedHeight(m_view->horizontalHeader()->height());
    m_frozen->setGeometry(m_view->verticalHeader()->width() + m_view->frameWidth(), m_view->frameWidth(), width,
                          m_view->viewport()->height() + m_view->horizontalHeader()->height());
}

// When editable, a double click, the edit key or any typed key opens an editor. The flag is kept
// so setDataSet can pass it to a later model.
void DataGrid::setEditable(bool editable)
{
    m_editable = editable;
    m_view->setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                           | QAbstractItemView::AnyKeyPressed
                                     : QAbstractItemView::NoEditTriggers);
    if (m_set)
        m_set->model()->setEditable(editable);
}

// Returns whether an editor was open to commit.
bool DataGrid::commitEdit()
{
    return m_cells->commitAndClose();
}

QWidget *DataGrid::cellEditor() const
{
    return m_cells->openEditor();
}

void DataGrid::writeCell(const QModelIndex &index, const QString &text)
{
    // The editor belongs to the current row; anything else is stale.
    if (!m_set || !m_set->isOpen() || index.row() != m_set->recNo())
        return;
    // storeColumn gives a negative value for a view column with no stored field. Equal text writes
    // nothing, so opening and leaving an editor unchanged does not modify the row.
    const int column = m_set->model()->storeColumn(index.column());
    if (column < 0 || m_set->text(index.row(), column) == text)
        return;
    Guarded(window(), [&] { m_set->setFieldValue(m_set->fieldNames().at(column), text); });
}

void DataGrid::setFooterVisible(bool visible)
{
    m_footer->setVisible(visible);
}

// Both views' headers get the colour as Button and Window. The footer needs only Button, the
// colour its paintEvent fills with.
void DataGrid::setFixedCellColor(const QColor &color)
{
    for (QTableView *v : {m_view, m_frozen}) {
        for (QHeaderView *h : {v->horizontalHeader(), v->verticalHeader()}) {
            QPalette p = h->palette();
            p.setColor(QPalette::Button, color);
            p.setColor(QPalette::Window, color);
            h->setPalette(p);
        }
    }
    QPalette p = m_footer->palette();
    p.setColor(QPalette::Button, color);
    m_footer->setPalette(p);
}

// Example: with a 13-pixel font height, asking for 10 gives 17.
void DataGrid::setTitleHeight(int height)
{
    // Never so low that the titles are cut.
    const int h = qMax(height, m_view->fontMetrics().height() + 4);
    m_view->horizontalHeader()->setFixedHeight(h);
    m_frozen->horizontalHeader()->setFixedHeight(h);
    updateFrozenGeometry();
}

// An explicit name comes first, then the trimmed window title, then "列表".
QString DataGrid::exportName() const
{
    if (!m_exportName.isEmpty())
        return m_exportName;
    const QString title = window()->windowTitle().trimmed();
    return title.isEmpty() ? QStringLiteral("列表") : title;
}

// A column out of range gives empty text. A Count footer shows "0" while no set is open.
QString DataGrid::footerText(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    switch (m_columns[column].footer) {
    case Footer::Text: return m_columns[column].footerText;
    case Footer::Count: return m_set && m_set->isOpen() ? QString::number(m_set->recordCount()) : QStringLiteral("0");
    case Footer::None: break;
    }
    return {};
}

// m_syncing blocks the echo: setCurrentIndex fires currentRowChanged, and syncToDataSet returns
// while this runs. The current column is kept, or column 0 when none. A negative row clears the
// selection.
void DataGrid::syncFromDataSet(int row)
{
    if (m_syncing)
        return;
    m_syncing = true;
    QAbstractItemModel *model = m_view->model();
    if (row < 0 || !model) {
        m_view->selectionModel()->clear();
    } else {
        const int column = qMax(0, m_view->currentIndex().column());
        const QModelIndex index = model->index(row, column);
        m_view->selectionModel()->setCurrentIndex(index,
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->scrollTo(index);
    }
    // Move the current-row marker.
    if (model) {
        const int rows = model->rowCount();
        for (int r : {m_markedRow, row})
            if (r >= 0 && r < rows)
                emit model->headerDataChanged(Qt::Vertical, r, r);
    }
    m_markedRow = row;
    m_syncing = false;
}

// Ignored while the view is being moved from the set, while rows are changing, without a set, for
// no row, or for the set's own row.
void DataGrid::syncToDataSet(int row)
{
    if (m_syncing || m_modelChanging > 0 || !m_set || row < 0 || row == m_set->recNo())
        return;
    bool moved = false;
    Guarded(window(), [&] { moved = m_set->setRecNo(row); });
    if (!moved) {
        // The record set refused to leave its row; show it again.
        QTimer::singleShot(0, this, [this] {
            if (m_set)
                syncFromDataSet(m_set->recNo());
        });
    }
}

// The first click sorts ascending; clicking the column already sorted ascending sorts descending,
// and the next click ascending again.
void DataGrid::sortByColumn(int column)
{
    if (!m_set || !m_set->isOpen() || column < 0 || column >= m_columns.size() || !m_columns[column].sortable)
        return;
    const QString field = m_columns[column].field;
    const Qt::SortOrder order = (m_set->sortField() == field && m_set->sortOrder() == Qt::AscendingOrder)
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    Guarded(window(), [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The destructor restores the cursor even when sortBy leaves by an exception.
        struct Restore {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        m_set->sortBy(field, order);
    });
    updateSortMarks();
    m_view->scrollTo(m_view->currentIndex());
}

// With no sort field, or no matching column, section stays -1 and the indicator is hidden; if
// several columns show the sort field, the last one is marked.
void DataGrid::updateSortMarks()
{
    int section = -1;
    if (m_set)
        for (int c = 0; c < m_columns.size(); ++c)
            if (!m_set->sortField().isEmpty() && m_columns[c].field == m_set->sortField())
                section = c;
    for (QTableView *v : {m_view, m_frozen}) {
        v->horizontalHeader()->setSortIndicatorShown(section >= 0);
        v->horizontalHeader()->setSortIndicator(section, m_set ? m_set->sortOrder() : Qt::AscendingOrder);
    }
}

// One dialog per grid, built on first use and then reused, so it keeps its text between searches.
void DataGrid::openFindDialog()
{
    if (!m_findEnabled || !m_set)
        return;
    if (!m_findDialog)
        m_findDialog = new GridFindDialog(this);
    m_findDialog->show();
    m_findDialog->raise();
    m_findDialog->activateWindow();
}

// A column of -1 searches every column's field. The not-found message is parented to the dialog
// when there is one, so it appears above it. A found row is made current in the set, and
// currentRowChanged then moves the view.
void DataGrid::findNext(const QString &text, int column)
{
    if (!m_set || !m_set->isOpen() || text.isEmpty())
        return;
    QStringList fields;
    for (int c = 0; c < m_columns.size(); ++c)
        if (column < 0 || c == column)
            fields << m_columns[c].field;
    int row = -1;
    Guarded(window(), [&] { row = m_set->findNext(text, fields); });
    if (row < 0) {
        MsgBox(m_findDialog ? static_cast<QWidget *>(m_findDialog) : window(), QStringLiteral("没有找到“%1”").arg(text),
               QStringLiteral("提示"), QMessageBox::Information);
        return;
    }
    Guarded(window(), [&] { m_set->setRecNo(row); });
}

// The question defaults to No, so Enter does not delete.
void DataGrid::askAndDeleteCurrent()
{
    if (m_readOnly || !m_set || !m_set->isOpen() || m_set->isEmpty())
        return;
    if (MsgBox(window(), QStringLiteral("确定要删除当前记录吗？"), QStringLiteral("提示"), QMessageBox::Question,
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    Guarded(window(), [&] { m_set->deleteRecord(); });
}

// The keyDown hook can swallow a key by setting the code it is given to 0. Ctrl+Delete and Ctrl+F
// (when finding is enabled) are consumed here. Right clicks on either view show the grid menu.
bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (keyDown) {
            int code = key->key();
            keyDown(code, key->modifiers());
            if (code == 0)
                return true;
        }
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            askAndDeleteCurrent();
            return true;
        }
        if (key->key() == Qt::Key_F && key->modifiers() == Qt::ControlModifier && m_findEnabled) {
            openFindDialog();
            return true;
        }
    }
    if ((watched == m_view || watched == m_view->viewport() || watched == m_frozen->viewport())
        && event->type() == QEvent::ContextMenu) {
        m_menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        updateFrozenGeometry();
    // A double click on the empty area below the rows means the current
    // row, as one on a cell does (the views report only clicks on cells).
    if ((watched == m_view->viewport() || watched == m_frozen->viewport())
        && event->type() == QEvent::MouseButtonDblClick) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *view = watched == m_view->viewport() ? m_view : m_frozen;
        if (mouse->button() == Qt::LeftButton && !view->indexAt(mouse->position().toPoint()).isValid() && view->model()
            && view->model()->rowCount() > 0) {
            emit doubleClicked();
            return true;
        }
    }
    // The frozen view takes no focus, so a press on it gives focus to the main view. Wheel turns
    // are handed to the main viewport, and the linked scroll bars move both views.
    if (watched == m_frozen->viewport() && event->type() == QEvent::MouseButtonPress)
        m_view->setFocus(Qt::MouseFocusReason);
    if (watched == m_frozen->viewport() && event->type() == QEvent::Wheel) {
        QApplication::sendEvent(m_view->viewport(), event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Parented to the grid's window. The range list starts with "所有列" carrying -1, then each column's
// title with its index; that data is what findNext receives. Find Next is the default button so
// Enter searches, and Close is kept from becoming default.
GridFindDialog::GridFindDialog(DataGrid *grid) : QDialog(grid->window())
{
    setObjectName(QStringLiteral("GridFindDialog"));
    setWindowTitle(QStringLiteral("查找"));
    auto *layout = new QGridLayout(this);
    ed_Find = new QLineEdit(this);
    ed_Find->setObjectName(QStringLiteral("ed_Find"));
    cmb_Column = new QComboBox(this);
    cmb_Column->setObjectName(QStringLiteral("cmb_Column"));
    cmb_Column->addItem(QStringLiteral("所有列"), -1);
    for (int c = 0; c < grid->columns().size(); ++c)
        cmb_Column->addItem(grid->columns()[c].title, c);
    btn_FindNext = new QPushButton(QStringLiteral("查找下一个"), this);
    btn_FindNext->setObjectName(QStringLiteral("btn_FindNext"));
    btn_FindNext->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setAutoDefault(false);
    layout->addWidget(makeBuddyLabel(QStringLiteral("查找内容："), ed_Find, this), 0, 0);
    layout->addWidget(ed_Find, 0, 1);
    layout->addWidget(btn_FindNext, 0, 2);
    layout->addWidget(makeBuddyLabel(QStringLiteral("查找范围："), cmb_Column, this), 1, 0);
    layout->addWidget(cmb_Column, 1, 1);
    layout->addWidget(close, 1, 2);
    connect(btn_FindNext, &QPushButton::clicked, this,
            [this, grid] { grid->findNext(ed_Find->text(), cmb_Column->currentData().toInt()); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    resize(360, sizeHint().height());
}
