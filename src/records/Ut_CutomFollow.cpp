/*
 * Edits one follow-up row of T_CustomFollow. The constructor places six fields, and FillLists
 * loads the staff and contact-method choices from two dictionaries. CheckInput requires a topic,
 * and RecordValues and ShowRecord carry the same six columns between the fields and the row.
 * Saving keeps the topic and description as typed and trims only the customer, while showing trims
 * every text value.
 */
#include "Ut_CutomFollow.h"

#include <QGridLayout>

TFrm_CustomFollow::TFrm_CustomFollow(QWidget *parent) : RecordEditor(QStringLiteral("业务跟进情况"), 529, 328, parent)
{
    RzEd_Topic = named(new FramedEdit, "RzEd_Topic");
    RzEd_custom = named(new FramedEdit, "RzEd_custom");
    RzDTP = named(new DatePicker, "RzDTP");
    RzCmb_YWY = named(new DropDown, "RzCmb_YWY");
    RzCmb_QTFS = named(new DropDown, "RzCmb_QTFS");
    RzMm_Remark = named(new Memo, "RzMm_Remark");

    addRow(1, 0, QStringLiteral("跟进主题："), RzEd_Topic, 2);
    addRow(2, 0, QStringLiteral("接触客户："), RzEd_custom);
    addRow(2, 1, QStringLiteral("跟进时间："), RzDTP);
    addRow(3, 0, QStringLiteral("跟进人："), RzCmb_YWY);
    addRow(3, 1, QStringLiteral("跟进方式："), RzCmb_QTFS);
    addRow(4, 0, QStringLiteral("内容描述："), RzMm_Remark, 2);
    form()->setRowStretch(4, 1);

    // Focus goes topic, date, method, description, person, then customer, which differs from the
    // row order of the grid.
    setTabChain({RzBtn_Exit, RzBit_Save, RzEd_Topic, RzDTP, RzCmb_QTFS, RzMm_Remark, RzCmb_YWY, RzEd_custom});
    FormCreate();
}

void TFrm_CustomFollow::FillLists()
{
    fillDictList(RzCmb_YWY, QStringLiteral("D_YWY"), QStringLiteral("-选择业务员-"));
    // Each dropdown has its own dictionary and its own placeholder prompt.
    fillDictList(RzCmb_QTFS, QStringLiteral("D_QTFS"), QStringLiteral("-选择方式-"));
}

bool TFrm_CustomFollow::CheckInput()
{
    return CheckTopic(RzEd_Topic);
}

QString TFrm_CustomFollow::TableName() const
{
    return QStringLiteral("T_CustomFollow");
}

QString TFrm_CustomFollow::UpdateHead() const
{
    return QStringLiteral("update  T_CustomFollow set ");
}

void TFrm_CustomFollow::ShowRecord(const QSqlRecord &row)
{
    // Read as stored now, not from the manager's list, which may be older
    // than the record: saving over a newer record would undo another's change.
    // Shown trimmed, as the list hands them over.
    auto value = [&](const char *name) { return row.value(QString::fromLatin1(name)); };
    // Named so that the calls below read as passing the trim flag; every text field is shown
    // trimmed, and the date takes no flag.
    const bool trimmed = true;
    showText(RzEd_Topic, value("FollowTopic"), trimmed);
    showDate(RzDTP, value("FollowDate"));
    showText(RzCmb_YWY, value("FollowMan"), trimmed);
    showText(RzCmb_QTFS, value("FollowStyle"), trimmed);
    showText(RzMm_Remark, value("FollowRemark"), trimmed);
    showText(RzEd_custom, value("Customer"), trimmed);
}

// The insert flag is ignored: adding and changing a follow-up write the same columns with the same
// values.
RecordEditor::Assignments TFrm_CustomFollow::RecordValues(bool) const
{
    return {
        {QStringLiteral("FollowDate"), dateLiteral(RzDTP)},
        {QStringLiteral("FollowTopic"), textLiteral(RzEd_Topic, RzEd_Topic->text())}, // as typed
        {QStringLiteral("FollowMan"), textLiteral(RzCmb_YWY, RzCmb_YWY->text())},
        {QStringLiteral("FollowStyle"), textLiteral(RzCmb_QTFS, RzCmb_QTFS->text())},
        {QStringLiteral("Customer"), textLiteral(RzEd_custom, RzEd_custom->text().trimmed())},
        {QStringLiteral("FollowRemark"), textLiteral(RzMm_Remark, RzMm_Remark->toPlainText())},
    };
}
