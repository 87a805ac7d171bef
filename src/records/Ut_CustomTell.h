/*
 * Declares the complaint editor on top of RecordEditor: a public field for each input, FillLists
 * to load the dropdowns, and the protected hooks that name the table, validate input, and build
 * and show a row.
 */
#pragma once
// The complaint editor: a customer's complaint and how it was handled.

#include "RecordEditor.h"

class TFrm_CustomTell : public RecordEditor {
    Q_OBJECT
public:
    explicit TFrm_CustomTell(QWidget *parent = nullptr);

    FramedEdit *RzEd_Topic;
    DatePicker *RzDTP;
    DropDown *RzCmb_YWY;
    DatePicker *RzDTP_CLRQ;
    DropDown *RzCmb_CLRY;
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
