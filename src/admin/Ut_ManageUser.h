#pragma once
// The operator manager: the operators with their codes, names, passwords
// and rights strings.  The system administrator cannot be deleted, re-keyed
// or have its rights changed here.

#include "DataGrid.h"
#include "DialogUnit.h"
#include "RecordSet.h"

class QListWidget;
class QListWidgetItem;

class TFrm_ManageUser : public TfrmDialog {
    Q_OBJECT
public:
    explicit TFrm_ManageUser(QWidget *parent = nullptr);
    ~TFrm_ManageUser() override;

    RecordSet *qry = nullptr;
    DataGrid *DBGridEh1 = nullptr;
    BoundEdit *DBEdit1 = nullptr;   // code
    BoundEdit *DBEdit2 = nullptr;   // name
    FramedEdit *Ed_First = nullptr; // new password
    FramedEdit *Ed_Pass = nullptr;  // its confirmation
    QLabel *Label4 = nullptr;       // "会员权限分配(点击此标签全部选择)": ticks every right
    QLabel *Label5 = nullptr;       // the note on the administrator
    QListWidget *Check_box = nullptr;
    GlyphButton *RzBit_Add = nullptr;
    GlyphButton *RzBit_Modi = nullptr;
    GlyphButton *RzBit_Save = nullptr;
    GlyphButton *RzBit_Cancel = nullptr;
    GlyphButton *RzBit_Delete = nullptr;

    // The trimmed code of the row as it was when its editing began.
    QString EditCode;
    // The rights string of the current row.
    QString CurPower;

    void qryAfterScroll();
    void ShowPower();
    QString BuildPower() const;
    void RzBit_AddClick();
    void RzBit_ModiClick();
    void RzBit_SaveClick();
    void RzBit_CancelClick();
    void Ed_FirstChange();
    void Check_boxClick();
    void Label4Click();
    bool qryBeforePost();
    void DataSetDelete1Execute();

protected:
    void FormCreate() override;
    bool FormKeyPress(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void qryStateChanged();
    void updateButtons();
    void clearPasswords();
    bool isAdminCode() const;
    void setTicks(const std::function<bool(const QString &code)> &ticked);

    RecordSet::State m_lastState = RecordSet::Inactive;
    bool m_showing = false;
};

extern TFrm_ManageUser *Frm_ManageUser;
