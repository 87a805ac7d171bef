#pragma once
// The follow-up editor: one dated business contact with a customer.

#include "RecordEditor.h"

class TFrm_CustomFollow : public RecordEditor {
    Q_OBJECT
public:
    explicit TFrm_CustomFollow(QWidget *parent = nullptr);

    FramedEdit *RzEd_Topic;
    FramedEdit *RzEd_custom;
    DatePicker *RzDTP;
    DropDown *RzCmb_YWY;
    DropDown *RzCmb_QTFS;
    Memo *RzMm_Remark;

    void FillLists() override;

protected:
    bool CheckInput() override;
    QString TableName() const override;
    QString UpdateHead() const override;
    Assignments RecordValues(bool insert) const override;
    // A follow-up is shown with each value trimmed.
    void ShowRecord(const QSqlRecord &row) override;
    DatePicker *mainDatePicker() const override { return RzDTP; }
};
