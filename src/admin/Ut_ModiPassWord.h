#pragma once
// The password change: the logged-in operator sets a new password after
// giving the current one, which is checked against the operator table.

#include "DialogUnit.h"

class TFrm_ModiPassWord : public TfrmDialog {
    Q_OBJECT
public:
    explicit TFrm_ModiPassWord(QWidget *parent = nullptr);
    ~TFrm_ModiPassWord() override;

    QLabel *RzLab_UserName = nullptr;
    FramedEdit *RzEd_Pass = nullptr; // the current password
    FramedEdit *RzEd_NewPass = nullptr;
    FramedEdit *RzEd_NewPassOk = nullptr; // the new one again
    QLabel *RzLab_Initial = nullptr;      // "初始密码：" and the shipped password
    GlyphButton *RzBit_OK = nullptr;

    void FormShow() override;
    void RzBit_OKClick();

protected:
    bool FormKeyPress(QKeyEvent *event) override;

private:
    void reportFailure();
};

extern TFrm_ModiPassWord *Frm_ModiPassWord;
