#pragma once
// What the price quote and trade editors share: a product picked from the
// dictionary (and checked), its specification, model, unit price and
// quantity as numbers, the staff member, a dated record and a description.

#include "RecordEditor.h"

class GoodsEditor : public RecordEditor {
    Q_OBJECT
public:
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
    // The derived editor lays the controls out (addRow) and calls FormCreate.
    GoodsEditor(const QString &title, int width, int height, QWidget *parent);

    bool CheckInput() override;
    QString InputDateColumn() const override { return QStringLiteral("Inputdate"); }
    DatePicker *mainDatePicker() const override { return RzDTP; }
    // A right-aligned numeric edit, filtered and checked on saving.
    FramedEdit *numberEdit(const char *name, const QString &label);
};
