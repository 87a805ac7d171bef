#pragma once
// The area tree editor: provinces below the root "所属地区" and their cities
// below them, added, renamed and deleted.  The customer windows fill their
// province and city lists from the same table.

#include "DialogUnit.h"

#include <QMetaType>
#include <QTreeWidget>

class TFrm_AreaSet : public TfrmDialog {
    Q_OBJECT
public:
    // What each node of the tree carries.
    struct TMTNode {
        QString sName;     // AreaName
        QString sPerNo;    // the parent's ID
        QString sID;       // the area's ID; "0" for the root
        qint32 iLevel = 0; // 0 the root, 1 a province, 2 a city
    };

    explicit TFrm_AreaSet(QWidget *parent = nullptr);
    ~TFrm_AreaSet() override;

    QTreeWidget *RzTV;
    QLabel *RzLab_CurName;
    FramedEdit *RzEd_Name;
    GlyphButton *RzBit_Add;
    GlyphButton *RzBit_Save;
    GlyphButton *RzBit_Delete;

    // The current node: the one the label names.
    QString sCurID;
    qint32 iCurLevel = 0;
    // On after "添加下级节点": "保存节点" adds children to the current node.
    bool ifAdding = false;

    void FormShow() override;
    void LoadAreaTree();
    void LoadAreaChildren(const QString &perNo, QTreeWidgetItem *parent);
    void RzTVChange(QTreeWidgetItem *node);
    void RzBit_AddClick();
    void RzBit_SaveClick();
    void RzBit_DeleteClick();

    static TMTNode nodeOf(const QTreeWidgetItem *item);

protected:
    bool FormKeyPress(QKeyEvent *event) override;

private:
    QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const TMTNode &node);
    QTreeWidgetItem *findNode(const QString &id) const;
};
Q_DECLARE_METATYPE(TFrm_AreaSet::TMTNode)

extern TFrm_AreaSet *Frm_AreaSet;
