/*
 * Declares the sale editor on top of GoodsEditor, with five extra public inputs for shipping,
 * arrival, expense, invoice and payment, plus the table and row hooks.
 */
#pragma once
// The trade record editor: a sale to a customer.

#include "GoodsEditor.h"

class TFrm_TradeRecord : public GoodsEditor {
    Q_OBJECT
public:
    explicit TFrm_TradeRecord(QWidget *parent = nullptr);

    DatePicker *RzDTP_From;
    DatePicker *RzDTP_End;
    FramedEdit *RzEd_FY;
    FramedEdit *RzEd_Pictket;
    FramedEdit *RzEd_Pay;

protected:
    QString TableName() const override;
    QString UpdateHead() const override;
    Assignments RecordValues(bool insert) const override;
    void ShowRecord(const QSqlRecord &row) override;
};
