/*
 * Fits the price quote editor into RecordEditor with its own drop-downs, date picker, edits and
 * remark memo. Its statements spell the entry-time column Inputdate, and through mainDatePicker a
 * new quote starts its RzDTP picker at today's date.
 */
#pragma once
// The price quote editor: a price quoted to a customer for a product.

#include "RecordEditor.h"

class TFrm_GoodsPrice : public RecordEditor {
    Q_OBJECT
public:
    explicit TFrm_GoodsPrice(QWidget *parent = nullptr);

    DropDown *RzCmb_Goods;
    DatePicker *RzDTP;
    FramedEdit *RzEd_GG;
    FramedEdit *RzEd_XH;
    FramedEdit *RzEd_Price;
    FramedEdit *RzEd_count;
    DropDown *RzCmb_YWY;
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
