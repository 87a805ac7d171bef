/*
 * Edits one customer contact row of T_CustomLinkMan. The constructor builds fourteen inputs, among
 * them a fixed two-item sex list and two checkboxes placed straight into the grid. FillLists loads
 * the department and job lists from dictionaries, and CheckInput rejects a blank name.
 * RecordValues and ShowRecord map the same fourteen columns: the checkboxes go through the yes/no
 * helpers and the birthday through the date helpers.
 */
#include "Ut_CutomLinkMan.h"

#include "Dialogs.h"

#include <QGridLayout>

TFrm_CustomLinkMan::TFrm_CustomLinkMan(QWidget *parent)
    : RecordEditor(QStringLiteral("客户联系人信息管理"), 538, 397, parent)
{
    RzEd_LinkMan = named(new FramedEdit, "RzEd_LinkMan");
    RzChk_Main = named(new QCheckBox(QStringLiteral("主要联系人")), "RzChk_Main");
    RzCmb_Sex = named(new DropDown, "RzCmb_Sex");
    // For both entries the shown text and the stored value are the same word, so the saved value
    // matches what the operator sees.
    RzCmb_Sex->addItemWithValue(QStringLiteral("男"), QStringLiteral("男"));
    RzCmb_Sex->addItemWithValue(QStringLiteral("女"), QStringLiteral("女"));
    // Index -1 leaves no sex selected, so a new contact starts with an empty choice rather than
    // the first entry.
    RzCmb_Sex->setCurrentIndex(-1);
    // No birth date until the operator gives one.
    RzDTP_Birthday = optionalDate(named(new DatePicker, "RzDTP_Birthday"));
    RzDTP_Birthday->setDateValue(QDate());
    RzCmb_Dept = named(new DropDown, "RzCmb_Dept");
    RzCmb_ZW = named(new DropDown, "RzCmb_ZW");
    RzEd_OfficeTel = named(new FramedEdit, "RzEd_OfficeTel");
    RzEd_Mobile = named(new FramedEdit, "RzEd_Mobile");
    RzEd_HomeTel = named(new FramedEdit, "RzEd_HomeTel");
    RzChk_ifJob = named(new QCheckBox(QStringLiteral("是否在职")), "RzChk_ifJob");
    RzEd_EMail = named(new FramedEdit, "RzEd_EMail");
    RzEd_Address = named(new FramedEdit, "RzEd_Address");
    RzEd_GRAH = named(new FramedEdit, "RzEd_GRAH");
    RzMemo_QTXX = named(new Memo, "RzMemo_QTXX");

    addRow(1, 0, QStringLiteral("联系人："), RzEd_LinkMan);
    // The checkbox carries its own caption and is placed with addWidget rather than addRow. For
    // that reason it is given the client area as parent by hand, and it spans grid columns 2 and 3
    // of row 1.
    RzChk_Main->setParent(clientArea());
    form()->addWidget(RzChk_Main, 1, 2, 1, 2);
    addRow(2, 0, QStringLiteral("性别："), RzCmb_Sex);
    addRow(2, 1, QStringLiteral("出生年月："), RzDTP_Birthday);
    addRow(3, 0, QStringLiteral("所属部门："), RzCmb_Dept);
    addRow(3, 1, QStringLiteral("职务："), RzCmb_ZW);
    addRow(4, 0, QStringLiteral("办公电话："), RzEd_OfficeTel);
    addRow(4, 1, QStringLiteral("移动电话："), RzEd_Mobile);
    addRow(5, 0, QStringLiteral("家庭电话："), RzEd_HomeTel);
    // Placed like the main-contact box, in grid columns 2 and 3 of row 5 beside the home phone.
    RzChk_ifJob->setParent(clientArea());
    form()->addWidget(RzChk_ifJob, 5, 2, 1, 2);
    // Two to a row where they can share one, so that the other information
    // keeps room for several lines.
    addRow(6, 0, QStringLiteral("电子邮箱："), RzEd_EMail);
    addRow(6, 1, QStringLiteral("详细地址："), RzEd_Address);
    addRow(7, 0, QStringLiteral("个人爱好："), RzEd_GRAH, 2);
    addRow(8, 0, QStringLiteral("其他信息："), RzMemo_QTXX, 2);
    // Only the row holding the other-information memo stretches, so any extra height goes to it.
    form()->setRowStretch(8, 1);
    form()->setVerticalSpacing(6);

    // Focus moves from the name and the main-contact box to department and job before sex and
    // birthday. In the grid, sex and birthday come first.
    setTabChain({RzBtn_Exit, RzBit_Save, RzEd_LinkMan, RzChk_Main, RzCmb_Dept, RzCmb_ZW, RzCmb_Sex, RzDTP_Birthday,
                 RzEd_OfficeTel, RzEd_Mobile, RzEd_HomeTel, RzChk_ifJob, RzEd_EMail, RzEd_Address, RzEd_GRAH,
                 RzMemo_QTXX});
    FormCreate();
}

void TFrm_CustomLinkMan::FillLists()
{
    fillDictList(RzCmb_Dept, QStringLiteral("D_DWBM"), QStringLiteral("-选择部门-"));
    fillDictList(RzCmb_ZW, QStringLiteral("D_ZW"), QStringLiteral("-选择职务-"));
}

bool TFrm_CustomLinkMan::CheckInput()
{
    // The name is trimmed before the test, so a name of only spaces counts as empty: the message
    // box is shown and saving is refused.
    if (RzEd_LinkMan->text().trimmed().isEmpty()) {
        MsgBox(this, QStringLiteral("联系人不能为空！"), QStringLiteral("提示"), QMessageBox::Information);
        return false;
    }
    return true;
}

QString TFrm_CustomLinkMan::TableName() const
{
    return QStringLiteral("T_CustomLinkMan");
}

QString TFrm_CustomLinkMan::UpdateHead() const
{
    return QStringLiteral("update T_CustomLinkMan set ");
}

RecordEditor::Assignments TFrm_CustomLinkMan::RecordValues(bool insert) const
{
    const QString remark = RzMemo_QTXX->toPlainText();
    // With no sex chosen, the dropdown's text is empty, and an empty string is written instead of
    // its value. The name is saved trimmed; the phone, mail, address and hobby fields are saved as
    // typed.
    Assignments values{
        {QStringLiteral("linkMan"), textLiteral(RzEd_LinkMan, RzEd_LinkMan->text().trimmed())},
        {QStringLiteral("sex"), textLiteral(RzCmb_Sex, RzCmb_Sex->text().isEmpty() ? QString() : RzCmb_Sex->value())},
        {QStringLiteral("birthday"), dateLiteral(RzDTP_Birthday)},
        {QStringLiteral("ifMainLink"), yesNoLiteral(RzChk_Main)},
        {QStringLiteral("BelongDept"), textLiteral(RzCmb_Dept, RzCmb_Dept->text())},
        {QStringLiteral("job"), textLiteral(RzCmb_ZW, RzCmb_ZW->text())},
        {QStringLiteral("officeTel"), textLiteral(RzEd_OfficeTel, RzEd_OfficeTel->text())},
        {QStringLiteral("Moible"), textLiteral(RzEd_Mobile, RzEd_Mobile->text())},
        {QStringLiteral("homeTel"), textLiteral(RzEd_HomeTel, RzEd_HomeTel->text())},
        {QStringLiteral("EMail"), textLiteral(RzEd_EMail, RzEd_EMail->text())},
        {QStringLiteral("Address"), textLiteral(RzEd_Address, RzEd_Address->text())},
        {QStringLiteral("PersonLike"), textLiteral(RzEd_GRAH, RzEd_GRAH->text())},
        {QStringLiteral("ifWork"), yesNoLiteral(RzChk_ifJob)},
        // Added as typed; trimmed when the operator changed it.
        {QStringLiteral("Remark"), textLiteral(RzMemo_QTXX, insert ? remark : remark.trimmed())},
    };
    return values;
}

void TFrm_CustomLinkMan::ShowRecord(const QSqlRecord &row)
{
    auto value = [&](const char *name) { return row.value(QString::fromLatin1(name)); };
    showText(RzEd_LinkMan, value("linkMan"));
    showYesNo(RzChk_Main, value("ifMainLink"));
    showText(RzCmb_Sex, value("sex"));
    showDate(RzDTP_Birthday, value("birthday"));
    showText(RzCmb_Dept, value("BelongDept"));
    showText(RzCmb_ZW, value("job"));
    showText(RzEd_OfficeTel, value("officeTel"));
    showText(RzEd_Mobile, value("Moible"));
    showText(RzEd_HomeTel, value("homeTel"));
    showText(RzEd_EMail, value("EMail"));
    showText(RzEd_Address, value("Address"));
    showText(RzEd_GRAH, value("PersonLike"));
    showText(RzMemo_QTXX, value("Remark"));
    showYesNo(RzChk_ifJob, value("ifWork"));
}
