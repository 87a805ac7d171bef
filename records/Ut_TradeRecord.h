/*
 * Fits the trade record editor into RecordEditor. Besides the product, price and count controls,
 * it has a second pair of date pickers, RzDTP_From and RzDTP_End, and three more edits. Its
 * statements spell the entry-time column Inputdate, and a new record starts only RzDTP, not the
 * pair, at today's date.
 */
#pragma once
// The trade record editor: a sale to a customer.

#include "RecordEditor.h"

class TFrm_TradeRecord : public RecordEditor {
    Q_OBJECT
public:
    explicit TFrm_TradeRecord(QWidget *parent = nullptr);

    DropDown *RzCmb_Goods;
    DatePicker *RzDTP;
    FramedEdit *RzEd_GG;
    FramedEdit *RzEd_XH;
    FramedEdit *RzEd_Price;
    FramedEdit *RzEd_count;
    DropDown *RzCmb_YWY;
    DatePicker *RzDTP_From;
    DatePicker *RzDTP_End;
    FramedEdit *RzEd_FY;
    FramedEdit *RzEd_Pictket;
    FramedEdit *RzEd_Pay;
    Memo *RzMm_Remark;

    void FillLists() override;

protected:
    bool CheckInput() override;
    QString TableName() const override;
    QString UpdateHead() const override;
    QString InputDateColumn() const override { return QStringLiteral("Inputdate"); }
    Assignments RecordValues(bool insert) const override;
    void ShowRecord(const QVariantMap &row) override;
    DatePicker *mainDatePicker() const override { return RzDTP; }
};
