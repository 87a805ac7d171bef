#include "RecordEditor.h"

#include "DM.h"
#include "Dialogs.h"
#include "Engine.h"
#include "GuiRoutines.h"
#include "RecordSet.h"
#include "RowStore.h"
#include "SqlText.h"

#include <QGridLayout>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Numeric edits take decimals with up to three places.
constexpr int kNumberMode = 3;
constexpr int kNumberDecimals = 3;
// Beside RowConflict's kinds: the customer of a new record is gone.
constexpr int kCustomerGone = 100;

// A number the operator may save: one the keys could have typed, and one
// the column holds (hundreds of digits would be stored as infinity).
bool IsStorableNumber(const QString &text)
{
    return IsNumericText(text, kNumberMode, kNumberDecimals) && (text.isEmpty() || std::isfinite(text.toDouble()));
}
} // namespace

RecordEditor::RecordEditor(const QString &title, int width, int height, QWidget *parent) : TfrmDialog(parent)
{
    setEmptyCaption();
    Label1->setText(title);
    setClientSize(width, height);

    auto *outer = new QVBoxLayout(clientArea());
    outer->setContentsMargins(16, 12, 16, 8);
    m_form = new QGridLayout;
    m_form->setHorizontalSpacing(8);
    m_form->setVerticalSpacing(8);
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
    // A label stands level with the text of its control: centred beside a
    // one-line control, beside the first line of a memo.
    const bool lines = qobject_cast<QPlainTextEdit *>(control) != nullptr;
    if (lines)
        caption->setContentsMargins(0, 4, 0, 0);
    m_form->addWidget(caption, row, column * 2, Qt::AlignRight | (lines ? Qt::AlignTop : Qt::AlignVCenter));
    m_form->addWidget(control, row, column * 2 + 1, 1, span == 2 ? 3 : 1);
}

void RecordEditor::fillDictList(DropDown *combo, const QString &kind, const QString &placeholder)
{
    FillList(sConnStr, DictListSql(kind), combo, placeholder);
}

DatePicker *RecordEditor::optionalDate(DatePicker *picker)
{
    picker->setOptional(true);
    return picker;
}

void RecordEditor::addNumericEdit(FramedEdit *edit, const QString &label)
{
    InstallNumericFilter(edit, kNumberMode, kNumberDecimals);
    m_numbers.append({edit, label});
}

void RecordEditor::LoadRecord(const QString &id)
{
    m_loaded.clear();
    QSqlRecord row;
    {
        db::PrivateConnection connection(sConnStr);
        QSqlQuery q = db::exec(connection.db(),
                               QStringLiteral("select * from ") + TableName() + QStringLiteral(" where ID=?"), {id});
        if (q.next())
            row = q.record();
    }
    if (!row.isEmpty())
        ShowRecord(row);
}

void RecordEditor::FormShow()
{
    if (ifAdd) {
        if (DatePicker *picker = mainDatePicker())
            picker->setDateTime(QDateTime::currentDateTime());
        return;
    }
    Guarded(this, [&] {
        LoadRecord(sRecordID);
        if (qryList)
            m_stamp = StoredRowStamp(QSqlDatabase::database(qryList->connectionName(), false), TableName(),
                                     QStringLiteral("ID"), sRecordID);
    });
}

bool RecordEditor::CheckNumbers()
{
    for (const auto &[edit, label] : m_numbers) {
        // A stored number left alone stays as stored, whatever it looks like.
        if (m_loaded.untouched(edit))
            continue;
        if (!IsStorableNumber(edit->text())) {
            QString name = label;
            name.remove(QStringLiteral("："));
            MsgBox(this, QStringLiteral("“%1”只能填写数字（最多三位小数），请重新输入！").arg(name),
                   QStringLiteral("提示"), QMessageBox::Information);
            return false;
        }
    }
    return true;
}

void RecordEditor::RzBit_SaveClick()
{
    if (!CheckInput() || !CheckNumbers())
        return;
    bool written = false;
    Guarded(this, [&] {
        if (!qryList)
            throw DbError(QStringLiteral("没有可以保存到的列表"));
        written = WriteRecord();
    });
    if (written)
        close();
}

bool RecordEditor::WriteRecord()
{
    RecordSet *q = qryList;
    const QString statement = ifAdd ? InsertSQL() : UpdateSQL();
    q->close();
    QSqlDatabase c = QSqlDatabase::database(q->connectionName(), false);
    int conflict = -1;
    try {
        // The look at the stored record (or at its customer) and the write
        // are one transaction, so that nobody else writes in between.
        db::Transaction transaction(c);
        if (ifAdd) {
            if (!db::exec(c, QStringLiteral("select 1 from T_CustomInfo where CustomCode=?"), {sCustomCode}).next())
                conflict = kCustomerGone;
        } else {
            const QByteArray now = StoredRowStamp(c, TableName(), QStringLiteral("ID"), sRecordID);
            if (now.isNull())
                conflict = RowConflict::Deleted;
            else if (now != m_stamp)
                conflict = RowConflict::Changed;
        }
        if (conflict < 0) {
            q->setSql(statement);
            if (q->execSql() == 0 && !ifAdd)
                conflict = RowConflict::Deleted;
        }
        if (conflict >= 0)
            transaction.rollback();
        else
            transaction.commit();
    } catch (...) {
        // The list stays closed but keeps its own query, so that the next
        // editor opened on it is handed a query, not this statement.
        q->setSql(sListSQL);
        throw;
    }
    q->close();
    q->setSql(sListSQL);
    try {
        q->open();
    } catch (const DbError &e) {
        if (conflict >= 0)
            throw;
        // The record is saved: the editor closes, or a second "保存" would
        // store it twice.  The list runs again when the operator retries.
        ShowError(this, e);
    }
    if (conflict == RowConflict::Deleted) {
        ReportRecordDeleted(this);
        return false;
    }
    if (conflict == kCustomerGone) {
        MsgBox(this, QStringLiteral("该客户已被删除，记录没有保存。"), QStringLiteral("提示"),
               QMessageBox::Information);
        return false;
    }
    if (conflict == RowConflict::Changed) {
        switch (AskAboutChangedRecord(this)) {
        case QMessageBox::Yes: ReloadRecord(); return false;
        case QMessageBox::No:
            m_stamp = StoredRowStamp(c, TableName(), QStringLiteral("ID"), sRecordID);
            return WriteRecord();
        default: return false;
        }
    }
    return true;
}

void RecordEditor::ReloadRecord()
{
    // The list shows the record as stored now; an editor that loads from
    // the list's current row finds it there.
    for (int row = 0; row < qryList->recordCount(); ++row) {
        if (qryList->text(row, qryList->store().columnIndex(QStringLiteral("ID"))) == sRecordID) {
            qryList->setRecNo(row);
            break;
        }
    }
    LoadRecord(sRecordID);
    m_stamp = StoredRowStamp(QSqlDatabase::database(qryList->connectionName(), false), TableName(),
                             QStringLiteral("ID"), sRecordID);
}

QString RecordEditor::InsertSQL() const
{
    const Assignments values = Assignments{{QStringLiteral("CustomCode"), QuotedStr(sCustomCode)}} + RecordValues(true)
                               + Assignments{{QStringLiteral("OperMan"), QuotedStr(sUserName)},
                                             {InputDateColumn(), QStringLiteral("Now()")}};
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
    // A column whose control still shows what was loaded stays as stored,
    // also when the operator chose to overwrite another's change.
    for (const auto &v : RecordValues(false))
        pairs << v.first + QLatin1Char('=') + (v.second.isNull() ? v.first : v.second);
    return UpdateHead() + pairs.join(QLatin1Char(',')) + QStringLiteral(" where ID=") + sRecordID;
}

bool RecordEditor::CheckTopic(const FramedEdit *topic)
{
    if (!topic->text().trimmed().isEmpty())
        return true;
    MsgBox(this, QStringLiteral("跟进主题不能为空！"), QStringLiteral("提示"), QMessageBox::Information);
    return false;
}

bool RecordEditor::CheckPicked(const DropDown *combo, const QString &placeholder, const QString &message)
{
    if (combo->text().trimmed() != placeholder)
        return true;
    MsgBox(this, message, QStringLiteral("提示"), QMessageBox::Information);
    return false;
}

void RecordEditor::showText(QWidget *control, const QVariant &stored, bool trimmed)
{
    const QString text = trimmed ? stored.toString().trimmed() : stored.toString();
    if (auto *combo = qobject_cast<DropDown *>(control))
        combo->setText(text);
    else if (auto *edit = qobject_cast<QLineEdit *>(control))
        edit->setText(text);
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
        memo->setPlainText(text);
    m_loaded.remember(control);
}

void RecordEditor::showDate(DatePicker *picker, const QVariant &stored)
{
    const QDate date = storedDate(stored);
    picker->setDateValue(date);
    // Nothing it can show (none, another form, out of its range): a
    // mandatory picker too shows no date rather than one that is not stored.
    if (picker->dateValue() != date || !date.isValid())
        picker->showBlank();
    m_loaded.remember(picker);
}

void RecordEditor::showNumber(FramedEdit *edit, const QVariant &stored)
{
    edit->setText(storedNumber(stored));
    m_loaded.remember(edit);
}

void RecordEditor::showYesNo(QCheckBox *box, const QVariant &stored)
{
    box->setChecked(stored.toInt() != 0);
    m_loaded.remember(box);
}

QString RecordEditor::textLiteral(const QWidget *control, const QString &text) const
{
    return m_loaded.untouched(control) ? QString() : QuotedStr(text);
}

QString RecordEditor::dateLiteral(const DatePicker *picker) const
{
    if (m_loaded.untouched(picker))
        return QString();
    if (!picker->isDateSet())
        return QStringLiteral("NULL");
    return QuotedStr(picker->date().toString(QStringLiteral("yyyy-MM-dd")));
}

QString RecordEditor::numberLiteral(const FramedEdit *edit) const
{
    if (m_loaded.untouched(edit))
        return QString();
    // Only a number may stand bare in a statement.
    const QString text = edit->text();
    if (!IsStorableNumber(text))
        throw DbError(QStringLiteral("不是数字：") + text);
    return text.isEmpty() ? QStringLiteral("0") : text;
}

QString RecordEditor::yesNoLiteral(const QCheckBox *box) const
{
    if (m_loaded.untouched(box))
        return QString();
    return box->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
}

QDate RecordEditor::storedDate(const QVariant &value)
{
    if (value.isNull())
        return QDate();
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
        return value.toDate();
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{4})([-/.])(\\d{1,2})\\2(\\d{1,2})(?:$|[\\sT])"));
    const QRegularExpressionMatch m = form.match(value.toString());
    if (!m.hasMatch())
        return QDate();
    return QDate(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

QString RecordEditor::storedNumber(const QVariant &value)
{
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    if (value.isNull() || !isNumber || value.typeId() == QMetaType::QString)
        return value.toString();
    return RealText(number);
}
