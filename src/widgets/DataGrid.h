#pragma once
// A grid over a record set: chosen columns with titles and widths, a
// current-row marker, frozen leading columns that stay while the rest scroll
// sideways, a footer row (fixed text or the row count), sorting of the loaded
// rows by a click on a title, a find dialog (Ctrl+F), and — unless it is
// read-only — deleting the current row with Ctrl+Delete after a question.
// An editable grid takes typing straight into its cells: what is typed goes
// into the current row, which is posted when another row becomes current.
// Its context menu exports the list as shown to Excel or CSV.

#include "RecordSet.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QLineEdit;
class QMenu;
class QComboBox;
class QTableView;
class GridFooter;
class GridCellDelegate;

class DataGrid : public QWidget {
    Q_OBJECT
public:
    enum class Footer { None, Text, Count };
    struct Column {
        QString field;
        QString title;
        int width = 80;
        bool sortable = false;
        Footer footer = Footer::None;
        QString footerText;
        QColor background;
    };

    explicit DataGrid(QWidget *parent = nullptr);

    void setDataSet(RecordSet *set);
    RecordSet *dataSet() const { return m_set; }
    void setColumns(const QList<Column> &columns);
    const QList<Column> &columns() const { return m_columns; }
    void setFrozenColumns(int count);
    void setFooterVisible(bool visible);
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }
    void setFindEnabled(bool enabled) { m_findEnabled = enabled; }
    // Cells can be edited in place (typing, F2, a double click).
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }
    // Writes what the open cell editor holds into the current row and closes
    // the editor; false when no editor was open.  Call before posting.
    bool commitEdit();
    // The open cell editor, if any.
    QWidget *cellEditor() const;
    void setFixedCellColor(const QColor &color);
    void setTitleHeight(int height);
    // The list's name in export file names and sheet names; by default the
    // window's title.
    void setExportName(const QString &name) { m_exportName = name; }
    QString exportName() const;

    QTableView *view() const { return m_view; }
    QTableView *frozenView() const { return m_frozen; }
    // What the footer shows under a column ("" when nothing).
    QString footerText(int column) const;
    // The find dialog, once it has been opened.
    QDialog *findDialog() const { return m_findDialog; }
    // The context menu and its "导出到Excel…" entry.
    QMenu *contextMenu() const { return m_menu; }
    QAction *exportAction() const { return m_exportAction; }

    void sortByColumn(int column);
    void openFindDialog();
    void askAndDeleteCurrent();
    void findNext(const QString &text, int column);

    // Sees every key pressed in the grid before the grid acts on it; setting
    // `key` to 0 clears it, so the grid ignores it.
    std::function<void(int &key, Qt::KeyboardModifiers modifiers)> keyDown;

signals:
    void doubleClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncFromDataSet(int row);
    void syncToDataSet(int row);
    void updateFrozenGeometry();
    void applyFrozenColumns();
    void updateSortMarks();
    void writeCell(const QModelIndex &index, const QString &text);

    QPointer<RecordSet> m_set;
    QList<Column> m_columns;
    QTableView *m_view;
    QTableView *m_frozen;
    GridFooter *m_footer;
    GridCellDelegate *m_cells;
    QPointer<QDialog> m_findDialog;
    QMenu *m_menu;
    QAction *m_exportAction;
    QString m_exportName;
    int m_frozenCount = 0;
    int m_markedRow = -1;
    bool m_readOnly = true;
    bool m_findEnabled = false;
    bool m_editable = false;
    bool m_syncing = false;
    int m_modelChanging = 0;
    QList<QMetaObject::Connection> m_setConnections;
    friend class GridFooter;
    friend class GridCellDelegate;
};

// The grid's find dialog: moves to the next row whose cell text contains
// what the operator typed.
class GridFindDialog : public QDialog {
    Q_OBJECT
public:
    explicit GridFindDialog(DataGrid *grid);
    QLineEdit *ed_Find;
    QComboBox *cmb_Column;
    QPushButton *btn_FindNext;
};
