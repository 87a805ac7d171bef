/*
 * Builds the form the record editors share and turns a save into one INSERT or UPDATE, run through
 * the customer manager's list for the editor's tab. Afterwards that list is reloaded with its
 * saved query. Subclasses supply the table, the head of the update, the column literals and the
 * input checks.
 */
#include "RecordEditor.h"

#include "DM.h"
#include "Dialogs.h"
#include "GuiRoutines.h"
#include "RecordSet.h"
#include "SqlText.h"
#include "Ut_CustomManage.h"

#include <QGridLayout>
#include <QVBoxLayout>

RecordEditor::RecordEditor(int tab, const QString &title, int width, int height, QWidget *parent)
    : TfrmDialog(parent), m_tab(tab)
{
    // The caption goes in Label1, and the window title stays empty.
    setWindowTitle(QString());
    Label1->setText(title);
    setClientSize(width, height);

    auto *outer = new QVBoxLayout(clientArea());
    outer->setContentsMargins(16, 12, 16, 8);
    m_form = new QGridLayout;
    m_form->setHorizontalSpacing(8);
    m_form->setVerticalSpacing(8);
    // Grid columns 0 and 2 hold captions, and columns 1 and 3 hold the controls, which take the
    // spare width.
    m_form->setColumnStretch(1, 1);
    m_form->setColumnStretch(3, 1);
    outer->addLayout(m_form);

    RzEd_CustomName = new FramedEdit(clientArea());
    RzEd_CustomName->setObjectName(QStringLiteral("RzEd_CustomName"));
    RzEd_CustomName->setReadOnly(true);
    addRow(0, 0, QStringLiteral("客户名称："), RzEd_CustomName, 2);

    RzBit_Save = new GlyphButton(QStringLiteral("保存"));
    RzBit_Save->setObjectName(QStringLiteral("RzBit_Save"));
    addFooterButton(RzBit_Save);
    connect(RzBit_Save, &QPushButton::clicked, this, &RecordEditor::RzBit_SaveClick);
}

void RecordEditor::addRow(int row, int column, const QString &label, QWidget *control, int span)
{
    control->setParent(clientArea());
    auto *caption = makeBuddyLabel(label, control, clientArea());
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_form->addWidget(caption, row, column * 2, Qt::AlignTop | Qt::AlignRight);
    // Column 0 maps to grid columns 0 and 1, and column 1 maps to grid columns 2 and 3; span 2
    // lets the control run from grid column 1 through 3.
    m_form->addWidget(control, row, column * 2 + 1, 1, span == 2 ? 3 : 1);
}

void RecordEditor::fillDictList(DropDown *combo, const QString &kind, const QString &placeholder)
{
    FillList(sConnStr, DictListSql(kind), combo, placeholder);
}

RecordSet *RecordEditor::list() const
{
    // Editors write only through the manager's lists, so saving throws while that window is
    // closed.
    if (!Frm_CustomManage)
        throw DbError(QStringLiteral("客户管理窗口没有打开"));
    return Frm_CustomManage->detailQuery(m_tab);
}

// Editors that show no stored record keep this empty default.
void RecordEditor::LoadRecord(const QString &) {}

void RecordEditor::FormShow()
{
    if (ifAdd) {
        if (DatePicker *picker = mainDatePicker())
            picker->setDateTime(QDateTime::currentDateTime());
    } else {
        Guarded(this, [&] { LoadRecord(sRecordID); });
    }
}

void RecordEditor::RzBit_SaveClick()
{
    if (!CheckInput())
        return;
    Guarded(this, [&] {
        RecordSet *q = list();
        q->close();
        q->setSql(ifAdd ? InsertSQL() : UpdateSQL());
        try {
            q->execSql();
        } catch (...) {
            // The list stays closed but keeps its own query, so that the
            // next editor opened on it is handed a query, not this statement.
            q->setSql(sListSQL);
            throw;
        }
        // After a successful statement, the list runs sListSQL again so it shows the new or
        // changed record, and then the editor closes.
        q->close();
        q->setSql(sListSQL);
        q->open();
        close();
    });
}

QString RecordEditor::InsertSQL() const
{
    // Every value is already an SQL literal, and Now() is the function each connection registers.
    // For example: Insert into T(CustomCode,A,OperMan,InputDate) values('C1','x','u',Now()).
    const Assignments values = Assignments{{QStringLiteral("CustomCode"), QuotedStr(sCustomCode)}} + RecordValues()
        + Assignments{{QStringLiteral("OperMan"), QuotedStr(sUserName)}, {InputDateColumn(), QStringLiteral("Now()")}};
    QStringList columns, literals;
    for (const auto &v : values) {
        columns << v.first;
        literals << v.second;
    }
    return QStringLiteral("Insert into ") + TableName() + QLatin1Char('(') + columns.join(QLatin1Char(','))
        + QStringLiteral(") values(") + literals.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString RecordEditor::UpdateSQL() const
{
    // The ID stands unquoted in the statement: it must be a number.
    if (!IsSqlInteger(sRecordID))
        throw DbError(QStringLiteral("记录编号无效：") + sRecordID);
    QStringList pairs;
    for (const auto &v : RecordValues())
        pairs << v.first + QLatin1Char('=') + v.second;
    // For example, the head "update T set ", the pairs A='1' and B='2', and ID 5 give: update T
    // set A='1',B='2' where ID=5.
    return UpdateHead() + pairs.join(QLatin1Char(',')) + QStringLiteral(" where ID=") + sRecordID;
}

QString RecordEditor::dateLiteral(const DatePicker *picker)
{
    // Only the day is written; the picker's time of day is dropped.
    return QuotedStr(picker->date().toString(QStringLiteral("yyyy-MM-dd")));
}
