/*
 * Edits one product quote row of T_CustomGoodsOffer. The product, date, spec, model, price, count,
 * staff and remark inputs are inherited, so this class only places them and maps them to columns.
 * Price and count go through the number helpers and the rest through the text or date helpers. The
 * insert flag changes nothing.
 */
#include "Ut_GoodsPrice.h"

#include <QGridLayout>

TFrm_GoodsPrice::TFrm_GoodsPrice(QWidget *parent) : GoodsEditor(QStringLiteral("产品报价情况"), 529, 328, parent)
{
    // Row 4 holds only the quoting person; its second column stays empty.
    addRow(1, 0, QStringLiteral("产品名称："), RzCmb_Goods);
    addRow(1, 1, QStringLiteral("报价时间："), RzDTP);
    addRow(2, 0, QStringLiteral("规格："), RzEd_GG);
    addRow(2, 1, QStringLiteral("型号："), RzEd_XH);
    addRow(3, 0, QStringLiteral("单价："), RzEd_Price);
    addRow(3, 1, QStringLiteral("数量："), RzEd_count);
    addRow(4, 0, QStringLiteral("报价人："), RzCmb_YWY);
    addRow(5, 0, QStringLiteral("内容描述："), RzMm_Remark, 2);
    form()->setRowStretch(5, 1);

    // Focus starts at the buttons, then goes to date and description before product, spec, model,
    // price, staff and count.
    setTabChain(
        {RzBtn_Exit, RzBit_Save, RzDTP, RzMm_Remark, RzCmb_Goods, RzEd_GG, RzEd_XH, RzEd_Price, RzCmb_YWY, RzEd_count});
    FormCreate();
}

QString TFrm_GoodsPrice::TableName() const
{
    return QStringLiteral("T_CustomGoodsOffer");
}

QString TFrm_GoodsPrice::UpdateHead() const
{
    return QStringLiteral("update T_CustomGoodsOffer set ");
}

RecordEditor::Assignments TFrm_GoodsPrice::RecordValues(bool) const
{
    return {
        {QStringLiteral("OfferDate"), dateLiteral(RzDTP)},
        {QStringLiteral("OfferGoods"), textLiteral(RzCmb_Goods, RzCmb_Goods->text())},
        {QStringLiteral("norm"), textLiteral(RzEd_GG, RzEd_GG->text())},
        {QStringLiteral("model"), textLiteral(RzEd_XH, RzEd_XH->text())},
        {QStringLiteral("price"), numberLiteral(RzEd_Price)},
        {QStringLiteral("OfferCount"), numberLiteral(RzEd_count)},
        {QStringLiteral("OfferMan"), textLiteral(RzCmb_YWY, RzCmb_YWY->text())},
        {QStringLiteral("Remark"), textLiteral(RzMm_Remark, RzMm_Remark->toPlainText())},
    };
}

// Reads back the same eight columns that RecordValues writes, with price and count going through
// showNumber.
void TFrm_GoodsPrice::ShowRecord(const QSqlRecord &row)
{
    auto value = [&](const char *name) { return row.value(QString::fromLatin1(name)); };
    showText(RzCmb_Goods, value("OfferGoods"));
    showDate(RzDTP, value("OfferDate"));
    showText(RzEd_GG, value("norm"));
    showText(RzEd_XH, value("model"));
    showNumber(RzEd_Price, value("price"));
    showNumber(RzEd_count, value("OfferCount"));
    showText(RzCmb_YWY, value("OfferMan"));
    showText(RzMm_Remark, value("Remark"));
}
