#pragma once
// The multi-condition query: up to ten conditions on the customers, turned
// into SQL conditions (sWhere) for the customer manager's list.

#include "DialogUnit.h"

#include <QRadioButton>

class TFrm_MoreQuery : public TfrmDialog {
    Q_OBJECT
public:
    explicit TFrm_MoreQuery(QWidget *parent = nullptr);
    ~TFrm_MoreQuery() override;

    bool ifOK = false;
    // " and ..." conditions in a fixed order; every value a quoted literal.
    QString sWhere;

    FramedEdit *RzEd_CustomName;
    FramedEdit *RzEd_Spell;
    DropDown *RzCmb_HYCD, *RzCmb_SSHY, *RzCmb_KHLY, *RzCmb_Prov, *RzCmb_City, *RzCmb_KHLX, *RzCmb_YWY;
    StyledGroupBox *RzGrp_ifUse;
    QRadioButton *RzRb_All, *RzRb_Normal, *RzRb_Stopped;
    GlyphButton *RzBitBtn1;

    void FillLists();
    void FormShow() override;
    void RzCmb_ProvChange();
    void RzBitBtn1Click();
};
