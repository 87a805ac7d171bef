/*
 * Edits one sale row of T_CustomBuyGoods. The product, purchase date, spec, model, price, count,
 * handler and remark inputs are inherited. This class adds shipping and arrival dates, a
 * business-expense number, and invoice and payment texts, lays all of them out and maps them to
 * thirteen columns. RecordValues and ShowRecord cover the same thirteen columns, and the insert
 * flag changes nothing.
 */
#include "Ut_TradeRecord.h"

#include <QGridLayout>

TFrm_TradeRecord::TFrm_TradeRecord(QWidget *parent) : GoodsEditor(QStringLiteral("产品交易情况"), 526, 422, parent)
{
    // Shipping and arrival are unknown until the operator gives them.
    RzDTP_From = optionalDate(named(new DatePicker, "RzDTP_From"));
    RzDTP_End = optionalDate(named(new DatePicker, "RzDTP_End"));
    RzDTP_From->setDateValue(QDate());
    RzDTP_End->setDateValue(QDate());
    // Made with numberEdit rather than named(new FramedEdit), and read and written with the number
    // helpers, like price and count.
    RzEd_FY = numberEdit("RzEd_FY", QStringLiteral("业务费用："));
    RzEd_Pictket = named(new FramedEdit, "RzEd_Pictket");
    RzEd_Pay = named(new FramedEdit, "RzEd_Pay");

    addRow(1, 0, QStringLiteral("产品名称："), RzCmb_Goods);
    addRow(1, 1, QStringLiteral("购买时间："), RzDTP);
    addRow(2, 0, QStringLiteral("规格："), RzEd_GG);
    addRow(2, 1, QStringLiteral("型号："), RzEd_XH);
    addRow(3, 0, QStringLiteral("单价："), RzEd_Price);
    addRow(3, 1, QStringLiteral("数量："), RzEd_count);
    addRow(4, 0, QStringLiteral("经手人："), RzCmb_YWY);
    addRow(4, 1, QStringLiteral("业务费用："), RzEd_FY);
    addRow(5, 0, QStringLiteral("发货时间："), RzDTP_From);
    addRow(5, 1, QStringLiteral("到货时间："), RzDTP_End);
    // Invoice, payment and description each take a full row spanning both columns; only the
    // description row stretches.
    addRow(6, 0, QStringLiteral("开票情况："), RzEd_Pictket, 2);
    addRow(7, 0, QStringLiteral("付款情况："), RzEd_Pay, 2);
    addRow(8, 0, QStringLiteral("内容描述："), RzMm_Remark, 2);
    form()->setRowStretch(8, 1);

    // Focus follows the goods fields in the same order as the quote editor, then goes to the ship
    // and arrival dates, expense, invoice and payment.
    setTabChain({RzBtn_Exit, RzBit_Save, RzDTP, RzMm_Remark, RzCmb_Goods, RzEd_GG, RzEd_XH, RzEd_Price, RzCmb_YWY,
                 RzEd_count, RzDTP_From, RzDTP_End, RzEd_FY, RzEd_Pictket, RzEd_Pay});
    FormCreate();
}

QString TFrm_TradeRecord::TableName() const
{
    return QStringLiteral("T_CustomBuyGoods");
}

QString TFrm_TradeRecord::UpdateHead() const
{
    return QStringLiteral("update T_CustomBuyGoods set ");
}

// The handler dropdown is stored as Chief and the count as BuyCount, where the quote editor uses
// OfferMan and OfferCount.
RecordEditor::Assignments TFrm_TradeRecord::RecordValues(bool) const
{
    return {
        {QStringLiteral("BuyDate"), dateLiteral(RzDTP)},
        {QStringLiteral("BuyGoods"), textLiteral(RzCmb_Goods, RzCmb_Goods->text())},
        {QStringLiteral("norm"), textLiteral(RzEd_GG, RzEd_GG->text())},
        {QStringLiteral("model"), textLiteral(RzEd_XH, RzEd_XH->text())},
        {QStringLiteral("price"), numberLiteral(RzEd_Price)},
        {QStringLiteral("RunExpenses"), numberLiteral(RzEd_FY)},
        {QStringLiteral("OpenTicket"), textLiteral(RzEd_Pictket, RzEd_Pictket->text())},
        {QStringLiteral("PayInfo"), textLiteral(RzEd_Pay, RzEd_Pay->text())},
        {QStringLiteral("FromDate"), dateLiteral(RzDTP_From)},
        {QStringLiteral("endDate"), dateLiteral(RzDTP_End)},
        {QStringLiteral("BuyCount"), numberLiteral(RzEd_count)},
        {QStringLiteral("Chief"), textLiteral(RzCmb_YWY, RzCmb_YWY->text())},
        {QStringLiteral("Remark"), textLiteral(RzMm_Remark, RzMm_Remark->toPlainText())},
    };
}

void TFrm_TradeRecord::ShowRecord(const QSqlRecord &row)
{
    auto value = [&](const char *name) { return row.value(QString::fromLatin1(name)); };
    showText(RzCmb_Goods, value("BuyGoods"));
    showDate(RzDTP, value("BuyDate"));
    // The three dates come from BuyDate, FromDate and endDate and go into the purchase, shipping
    // and arrival pickers.
    showDate(RzDTP_From, value("FromDate"));
    showDate(RzDTP_End, value("endDate"));
    showText(RzEd_GG, value("norm"));
    showText(RzEd_XH, value("model"));
    showNumber(RzEd_Price, value("price"));
    showNumber(RzEd_count, value("BuyCount"));
    showText(RzCmb_YWY, value("Chief"));
    showNumber(RzEd_FY, value("RunExpenses"));
    showText(RzEd_Pictket, value("OpenTicket"));
    showText(RzEd_Pay, value("PayInfo"));
    showText(RzMm_Remark, value("Remark"));
}
