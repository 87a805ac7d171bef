#pragma once
// The data dictionary editor: the nine short lists behind the program's
// drop-downs and the customer manager's tree, one tab per kind down the left
// edge, each list edited in place in the grid.

#include "DataGrid.h"
#include "DialogUnit.h"
#include "RecordSet.h"

#include <QTabBar>

// Tabs running down the left edge of a list, their captions written across.
class SideTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit SideTabBar(QWidget *parent = nullptr);

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent *event) override;
};

class TFrm_DictSet : public TfrmDialog {
    Q_OBJECT
public:
    explicit TFrm_DictSet(QWidget *parent = nullptr);
    ~TFrm_DictSet() override;

    // The kind code of the list on show.
    QString CurDictKind;

    SideTabBar *RzTab;
    DataGrid *DBGridEh1;
    RecordSet *ADO_Dict;
    GlyphButton *RzBit_Add;
    GlyphButton *RzBit_Save;
    GlyphButton *RzBit_Delete;

    void FormShow() override;
    void RzTabChange(int index);
    void OpenDict(const QString &kind);
    void RzBit_AddClick();
    void RzBit_SaveClick();
    bool ADO_DictBeforePost();
    void RzBit_DeleteClick();
    void DBGridEh1KeyDown(int &key, Qt::KeyboardModifiers shift);

protected:
    bool FormKeyPress(QKeyEvent *event) override;
};

extern TFrm_DictSet *Frm_DictSet;
