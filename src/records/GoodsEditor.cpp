/*
 * Creates the product, date, specification, model, price, quantity, staff and description controls
 * with object names; the derived editor lays them out. The price and quantity edits are registered
 * as numeric, so they are filtered while typing and checked on saving. CheckInput refuses a save
 * while the product list still shows the placeholder that FillLists put in.
 */
#include "GoodsEditor.h"

GoodsEditor::GoodsEditor(const QString &title, int width, int height, QWidget *parent)
    : RecordEditor(title, width, height, parent)
{
    RzCmb_Goods = named(new DropDown, "RzCmb_Goods");
    RzDTP = named(new DatePicker, "RzDTP");
    RzEd_GG = named(new FramedEdit, "RzEd_GG");
    RzEd_XH = named(new FramedEdit, "RzEd_XH");
    // The label, with its colon removed, names the field in the save-time refusal.
    RzEd_Price = numberEdit("RzEd_Price", QStringLiteral("单价："));
    RzEd_count = numberEdit("RzEd_count", QStringLiteral("数量："));
    RzCmb_YWY = named(new DropDown, "RzCmb_YWY");
    RzMm_Remark = named(new Memo, "RzMm_Remark");
}

FramedEdit *GoodsEditor::numberEdit(const char *name, const QString &label)
{
    auto *edit = named(new FramedEdit, name);
    edit->setAlignment(Qt::AlignRight);
    addNumericEdit(edit, label);
    return edit;
}

void GoodsEditor::FillLists()
{
    fillDictList(RzCmb_Goods, QStringLiteral("D_SPMC"), QStringLiteral("-选择商品-"));
    fillDictList(RzCmb_YWY, QStringLiteral("D_YWY"), QStringLiteral("-选择人员-"));
}

bool GoodsEditor::CheckInput()
{
    // The placeholder text must match the one FillLists passes for RzCmb_Goods.
    return CheckPicked(RzCmb_Goods, QStringLiteral("-选择商品-"), QStringLiteral("请选择一件商品！"));
}
