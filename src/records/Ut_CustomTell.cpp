/*
 * Edits one complaint row of T_CustomTell. The constructor builds and places the fields, and
 * FillLists loads both staff dropdowns from the same dictionary. CheckInput demands a topic,
 * RecordValues turns the fields into column/literal pairs for saving, and ShowRecord loads a
 * stored row back into the same fields. The same six columns pass through both RecordValues and
 * ShowRecord, so a new column has to be added to both.
 */
#include "Ut_CustomTell.h"

#include <QGridLayout>

TFrm_CustomTell::TFrm_CustomTell(QWidget *parent) : RecordEditor(QStringLiteral("客户投诉信息"), 460, 346, parent)
{
    RzEd_Topic = named(new FramedEdit, "RzEd_Topic");
    RzDTP = named(new DatePicker, "RzDTP");
    RzCmb_YWY = named(new DropDown, "RzCmb_YWY");
    // A new complaint is not handled yet: no handling date.
    RzDTP_CLRQ = optionalDate(named(new DatePicker, "RzDTP_CLRQ"));
    RzDTP_CLRQ->setDateValue(QDate());
    RzCmb_CLRY = named(new DropDown, "RzCmb_CLRY");
    RzMm_Remark = named(new Memo, "RzMm_Remark");

    addRow(1, 0, QStringLiteral("投诉主题："), RzEd_Topic, 2);
    addRow(2, 0, QStringLiteral("投诉时间："), RzDTP);
    addRow(2, 1, QStringLiteral("投诉人："), RzCmb_YWY);
    addRow(3, 0, QStringLiteral("处理时间："), RzDTP_CLRQ);
    addRow(3, 1, QStringLiteral("处理人员："), RzCmb_CLRY);
    addRow(4, 0, QStringLiteral("投诉结果："), RzMm_Remark, 2);
    form()->setRowStretch(4, 1);

    // Focus runs from the two buttons to topic, complaint date and result, then to the receiver,
    // the handler and the handling date, which is not the order of the grid.
    setTabChain({RzBtn_Exit, RzBit_Save, RzEd_Topic, RzDTP, RzMm_Remark, RzCmb_YWY, RzCmb_CLRY, RzDTP_CLRQ});
    // Called last, once every field exists and has been placed.
    FormCreate();
}

void TFrm_CustomTell::FillLists()
{
    fillDictList(RzCmb_YWY, QStringLiteral("D_YWY"), QStringLiteral("-选择接待人-"));
    fillDictList(RzCmb_CLRY, QStringLiteral("D_YWY"), QStringLiteral("-选择处理人-"));
}

bool TFrm_CustomTell::CheckInput()
{
    return CheckTopic(RzEd_Topic);
}

QString TFrm_CustomTell::TableName() const
{
    return QStringLiteral("T_CustomTell");
}

QString TFrm_CustomTell::UpdateHead() const
{
    return QStringLiteral("update  T_CustomTell set ");
}

RecordEditor::Assignments TFrm_CustomTell::RecordValues(bool insert) const
{
    // Topic and result are trimmed when a complaint is added, kept as typed
    // when one is changed.
    const QString topic = insert ? RzEd_Topic->text().trimmed() : RzEd_Topic->text();
    const QString result = insert ? RzMm_Remark->toPlainText().trimmed() : RzMm_Remark->toPlainText();
    // Both pairs are built first so that the next lines can choose their order by mode.
    const QPair<QString, QString> receiver{QStringLiteral("EnterTainer"), textLiteral(RzCmb_YWY, RzCmb_YWY->text())};
    const QPair<QString, QString> content{QStringLiteral("TellContent"), textLiteral(RzEd_Topic, topic)};
    Assignments values{{QStringLiteral("TellDate"), dateLiteral(RzDTP)}};
    // Receiver and topic swap places by mode. An insert lists TellDate, EnterTainer, TellContent;
    // an update lists TellDate, TellContent, EnterTainer. The three handling columns follow in
    // both cases.
    values << (insert ? receiver : content) << (insert ? content : receiver);
    values << Assignments{
        {QStringLiteral("DoResult"), textLiteral(RzMm_Remark, result)},
        {QStringLiteral("DoDate"), dateLiteral(RzDTP_CLRQ)},
        {QStringLiteral("DoMan"), textLiteral(RzCmb_CLRY, RzCmb_CLRY->text())},
    };
    return values;
}

void TFrm_CustomTell::ShowRecord(const QSqlRecord &row)
{
    showText(RzEd_Topic, row.value(QStringLiteral("TellContent")));
    showDate(RzDTP, row.value(QStringLiteral("TellDate")));
    showText(RzCmb_YWY, row.value(QStringLiteral("EnterTainer")));
    showDate(RzDTP_CLRQ, row.value(QStringLiteral("DoDate")));
    showText(RzMm_Remark, row.value(QStringLiteral("DoResult")));
    showText(RzCmb_CLRY, row.value(QStringLiteral("DoMan")));
}
