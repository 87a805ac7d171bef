#pragma once
// The customer manager: the working window that fills the main frame.  On
// the left the industry and customer-type tree; on the right the quick query
// bar, the customer list and, below, six tabs listing the current customer's
// dated records.  It lends its lists to the main window and the editors,
// which write through them and re-run them.

#include "DataGrid.h"
#include "DialogUnit.h"
#include "RecordSet.h"

#include <QMetaType>
#include <QTreeWidget>

class RecordEditor;

// What each node of the category tree carries.
struct TMTNode {
    QString sCaption;  // branch caption, or the dictionary name
    QString sKind;     // the dictionary kind
    QString sValue;    // the kind for a branch, the dictionary name for an entry
    qint32 iLevel = 0; // 0 branch, 1 entry
};
Q_DECLARE_METATYPE(TMTNode)

class TFrm_CustomManage : public TfrmDialog {
    Q_OBJECT
public:
    explicit TFrm_CustomManage(QWidget *parent = nullptr);
    ~TFrm_CustomManage() override;

    QString sNodeKind;
    QString sNodeValue;
    QString sCurCustomName;
    QString sCurCustomCode;

    QTreeWidget *RZTv;
    GlyphButton *RzBit_Refresh;
    FramedEdit *RzEd_Query;
    GlyphButton *RzBit_Query;
    GlyphButton *RzBit_MoreQuery;
    GlyphButton *RzBit_Export;
    GlyphButton *RzBit_Import;
    DataGrid *DBGridEh1;
    GlyphButton *RzBit_Add;
    GlyphButton *RzBit_Modi;
    GlyphButton *RzBit_Delete;
    PageControl *RzPageCtr_Info;
    DataGrid *DBGridEh2, *DBGridEh3, *DBGridEh4, *DBGridEh5, *DBGridEh6, *DBGridEh7;

    RecordSet *Ado_CustomInfo;
    RecordSet *ADO_YWLink;      // tab 0: follow-ups
    RecordSet *ADO_LinkMan;     // tab 1: contact persons
    RecordSet *ADO_GoodsPrice;  // tab 2: price quotes
    RecordSet *Ado_TradeRecord; // tab 3: trades
    RecordSet *ADO_SellAfter;   // tab 4: return visits
    RecordSet *ADO_Tell;        // tab 5: complaints

    // The detail list of a tab (0 to 5).
    RecordSet *detailQuery(int tab) const;

    void FormShow() override;
    void RzBit_RefreshClick();
    void RZTvChange(QTreeWidgetItem *node);
    void RzBit_QueryClick();
    void RzBit_MoreQueryClick();
    void RzBit_ExportClick();
    void RzBit_ImportClick();
    void Ado_CustomInfoAfterScroll();
    void RzPageCtr_InfoChange();
    void DBGridEh1DblClick();
    void RzBit_AddClick();
    void RzBit_ModiClick();
    void DBGridEh2DblClick();
    void RzBit_DeleteClick();

    // Opens the customer editor for the customer `customID`.  When the
    // operator opens a customer listed there as a possible duplicate, that
    // customer's editor follows.
    void EditCustomer(const QString &customID);
    // Makes the customer with `code` the current row and shows `tab`; a
    // customer not in the list is listed alone.  False when there is none.
    bool ShowCustomer(const QString &code, int tab);

    void BuildTree();
    void AddDictBranch(const QString &kind, const QString &caption);
    void DeleteDetailRow(RecordSet *query, const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attachAfterScroll();
    void detachAfterScroll();
    // Runs a new query text on the customer list with after-scroll detached,
    // then moves to its first row.
    void runCustomerQuery(const QString &sql);
    // The editor for a tab, or nullptr while that editor is not built.
    RecordEditor *createEditor(int tab);
    void openEditor(bool add);

    QMetaObject::Connection m_afterScroll;
};

extern TFrm_CustomManage *Frm_CustomManage;
