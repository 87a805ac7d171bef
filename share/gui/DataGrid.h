#pragma once
// A grid over a record set: chosen columns with titles and widths, a
// current-row marker, frozen leading columns that stay while the rest scroll
// sideways, a footer row (fixed text or the row count), sorting of the loaded
// rows by a click on a title, a find dialog (Ctrl+F), and — unless it is
// read-only — deleting the current row with Ctrl+Delete after a question.
// Its context menu exports the list as shown to Excel or CSV.

#include "RecordSet.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QComboBox;
class QTableView;
class GridFooter;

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

    QPointer<RecordSet> m_set;
    QList<Column> m_columns;
    QTableView *m_view;
    QTableView *m_frozen;
    GridFooter *m_footer;
    QPointer<QDialog> m_findDialog;
    QMenu *m_menu;
    QAction *m_exportAction;
    QString m_exportName;
    int m_frozenCount = 0;
    int m_markedRow = -1;
    bool m_readOnly = true;
    bool m_findEnabled = false;
    bool m_syncing = false;
    QList<QMetaObject::Connection> m_setConnections;
    friend class GridFooter;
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
