/*
 * Declares the return-visit editor: public inputs, a FillLists for its single dropdown, and the
 * protected hooks. mainDatePicker hands the base class the picker for the visit date.
 */
#pragma once
// The return-visit editor: an after-sales visit to a customer.

#include "RecordEditor.h"

class TFrm_SeffAfter : public RecordEditor {
    Q_OBJECT
public:
    explicit TFrm_SeffAfter(QWidget *parent = nullptr);

    FramedEdit *RzEd_Topic;
    DatePicker *RzDTP;
    DropDown *RzCmb_YWY;
    Memo *RzMm_Remark;

    void FillLists() override;

protected:
    bool CheckInput() override;
    QString TableName() const override;
    QString UpdateHead() const override;
    Assignments RecordValues(bool insert) const override;
    void ShowRecord(const QSqlRecord &row) override;
    DatePicker *mainDatePicker() const override { return RzDTP; }
};
