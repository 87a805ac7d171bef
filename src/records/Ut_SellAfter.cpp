/*
 * Edits one after-sales return-visit row of T_CustomReturnCall. The constructor places topic,
 * date, visitor and description, and FillLists loads the visitor list from the staff dictionary.
 * CheckInput requires a topic, and RecordValues and ShowRecord carry the same four columns in both
 * directions. Saving stores every text as typed and ignores whether the row is new.
 */
#include "Ut_SellAfter.h"

#include <QGridLayout>

TFrm_SeffAfter::TFrm_SeffAfter(QWidget *parent) : RecordEditor(QStringLiteral("售后回访记录"), 528, 328, parent)
{
    RzEd_Topic = named(new FramedEdit, "RzEd_Topic");
    RzDTP = named(new DatePicker, "RzDTP");
    RzCmb_YWY = named(new DropDown, "RzCmb_YWY");
    RzMm_Remark = named(new Memo, "RzMm_Remark");

    addRow(1, 0, QStringLiteral("回访主题："), RzEd_Topic, 2);
    addRow(2, 0, QStringLiteral("回访时间："), RzDTP);
    addRow(2, 1, QStringLiteral("回访人："), RzCmb_YWY);
    addRow(3, 0, QStringLiteral("内容描述："), RzMm_Remark, 2);
    // Row 3, the description memo, takes any extra height.
    form()->setRowStretch(3, 1);

    // Focus goes topic, date, description, then visitor.
    setTabChain({RzBtn_Exit, RzBit_Save, RzEd_Topic, RzDTP, RzMm_Remark, RzCmb_YWY});
    FormCreate();
}

void TFrm_SeffAfter::FillLists()
{
    fillDictList(RzCmb_YWY, QStringLiteral("D_YWY"), QStringLiteral("-选择业务员-"));
}

bool TFrm_SeffAfter::CheckInput()
{
    return CheckTopic(RzEd_Topic);
}

QString TFrm_SeffAfter::TableName() const
{
    return QStringLiteral("T_CustomReturnCall");
}

QString TFrm_SeffAfter::UpdateHead() const
{
    return QStringLiteral("update  T_CustomReturnCall set ");
}

RecordEditor::Assignments TFrm_SeffAfter::RecordValues(bool) const
{
    return {
        {QStringLiteral("RCDate"), dateLiteral(RzDTP)},
        {QStringLiteral("RCContent"), textLiteral(RzEd_Topic, RzEd_Topic->text())}, // as typed
        {QStringLiteral("RCMan"), textLiteral(RzCmb_YWY, RzCmb_YWY->text())},
        {QStringLiteral("RCResult"), textLiteral(RzMm_Remark, RzMm_Remark->toPlainText())},
    };
}

void TFrm_SeffAfter::ShowRecord(const QSqlRecord &row)
{
    // The topic field holds RCContent and the memo holds RCResult, matching the columns that
    // RecordValues fills.
    showText(RzEd_Topic, row.value(QStringLiteral("RCContent")));
    showDate(RzDTP, row.value(QStringLiteral("RCDate")));
    showText(RzCmb_YWY, row.value(QStringLiteral("RCMan")));
    showText(RzMm_Remark, row.value(QStringLiteral("RCResult")));
}
