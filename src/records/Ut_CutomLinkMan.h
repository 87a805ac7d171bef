/*
 * Declares the contact editor on top of RecordEditor, with a public field per input and the hooks
 * that name the table, validate the name and move a row in and out. It does not override
 * mainDatePicker.
 */
#pragma once
// The contact editor: a contact person at a customer.

#include "RecordEditor.h"

class TFrm_CustomLinkMan : public RecordEditor {
    Q_OBJECT
public:
    explicit TFrm_CustomLinkMan(QWidget *parent = nullptr);

    FramedEdit *RzEd_LinkMan;
    QCheckBox *RzChk_Main;
    DropDown *RzCmb_Sex;
    DatePicker *RzDTP_Birthday;
    DropDown *RzCmb_Dept;
    DropDown *RzCmb_ZW;
    FramedEdit *RzEd_OfficeTel;
    FramedEdit *RzEd_Mobile;
    FramedEdit *RzEd_HomeTel;
    QCheckBox *RzChk_ifJob;
    FramedEdit *RzEd_EMail;
    FramedEdit *RzEd_Address;
    FramedEdit *RzEd_GRAH;
    Memo *RzMemo_QTXX;

    void FillLists() override;

protected:
    bool CheckInput() override;
    QString TableName() const override;
    QString UpdateHead() const override;
    Assignments RecordValues(bool insert) const override;
    void ShowRecord(const QSqlRecord &row) override;
};
