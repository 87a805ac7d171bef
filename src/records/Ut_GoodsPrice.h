#pragma once
// The price quote editor: a price quoted to a customer for a product.

#include "GoodsEditor.h"

class TFrm_GoodsPrice : public GoodsEditor {
    Q_OBJECT
public:
    explicit TFrm_GoodsPrice(QWidget *parent = nullptr);

protected:
    QString TableName() const override;
    QString UpdateHead() const override;
    Assignments RecordValues(bool insert) const override;
    void ShowRecord(const QSqlRecord &row) override;
};
