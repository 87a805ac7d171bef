#pragma once
// The customer editor: enters a new customer or changes one, writing the
// row through a record set of its own.  After each save the customer
// manager's list runs again.

#include "DialogUnit.h"
#include "RecordSet.h"

class TFrm_CustomInfo : public TfrmDialog {
    Q_OBJECT
public:
    explicit TFrm_CustomInfo(QWidget *parent = nullptr);
    ~TFrm_CustomInfo() override;

    bool ifAdd = false;
    QString sCustomID; // the customer to change

    RecordSet *ADO_CustomInfo;
    FramedEdit *RzEd_CustomCode;
    QCheckBox *RzChk_ifAuto;
    BoundEdit *RzDBEdit3; // name
    DropDown *RzCmb_SSHY, *RzCmb_KHLY, *RzCmb_KHLX;
    FramedEdit *RzEd_Spell;
    DropDown *RzCmb_Prov, *RzCmb_City, *RzCmb_YWY, *RzCmb_HYCD;
    BoundEdit *RzDBEdit5;  // address
    BoundEdit *RzDBEdit6;  // telephone
    BoundEdit *RzDBEdit8;  // fax
    BoundEdit *RzDBEdit10; // web address
    BoundEdit *RzDBEdit7;  // person in charge
    BoundEdit *RzDBEdit9;  // mobile
    BoundEdit *RzDBEdit2;  // main business
    BoundEdit *RzDBEdit11; // e-mail
    BoundCheckBox *RzDBCheckBox1; // 是否使用
    BoundMemo *RzDBMemo1;  // remarks
    GlyphButton *RzBit_Save;

    void FillLists();
    void FillCities();
    void FormShow() override;
    void RzCmb_ProvChange();
    void RzDBEdit3Exit();
    void RzChk_ifAutoClick();
    void RzBit_SaveClick();
    bool ADO_CustomInfoBeforePost();

private:
    // Posts the customer; a record deleted or changed by someone else
    // meanwhile is reported (and, if the operator wants, read again or
    // overwritten) instead of being lost.  True when written.
    bool PostCustomer();
    // The drop-downs and edits that show the stored row without a binding.
    void ShowStoredLists();

protected:
    bool FormKeyPress(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

