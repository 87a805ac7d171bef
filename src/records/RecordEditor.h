#pragma once
// What the six record editors share.  The customer manager creates an
// editor, calls FillLists, writes the customer's name into RzEd_CustomName,
// sets ifAdd, sCustomCode, sListSQL, qryList (and sRecordID to change a
// record) and shows it modally.  The editor fills its own controls.  On
// "保存" it checks its input, runs its INSERT or UPDATE through qryList, runs
// sListSQL on that list again and closes.

#include "DialogUnit.h"

#include <QPair>
#include <QSqlRecord>

class FramedEdit;
class QGridLayout;
class RecordSet;

class RecordEditor : public TfrmDialog {
    Q_OBJECT
public:
    bool ifAdd = false;
    QString sCustomCode; // the customer the record belongs to
    QString sListSQL;    // the list's query when the editor was opened
    QString sRecordID;   // the record to change (empty for a new one)
    // The list of the manager's tab for this kind of record: the statement
    // runs through it, and it shows the customer's records again afterwards.
    RecordSet *qryList = nullptr;

    FramedEdit *RzEd_CustomName; // read-only: the customer's name
    GlyphButton *RzBit_Save;

    // Fills the editor's drop-downs from the dictionary, each behind its placeholder.
    virtual void FillLists() = 0;

    // INSERT: the customer's code, the record's values, who entered it and
    // when (Now()).  UPDATE: the record's values, by its ID.
    QString InsertSQL() const;
    QString UpdateSQL() const;

protected:
    RecordEditor(const QString &title, int width, int height, QWidget *parent);

    using Assignments = QList<QPair<QString, QString>>;

    // Shows the refusal and returns false when the input cannot be saved.
    virtual bool CheckInput() = 0;
    virtual QString TableName() const = 0;
    // The UPDATE up to and including "set ".
    virtual QString UpdateHead() const = 0;
    // The record's own columns and their SQL literals (QuotedStr, ...), in
    // the order the INSERT (`insert`) or the UPDATE lists them.
    virtual Assignments RecordValues(bool insert) const = 0;
    // How the statement spells the entry-time column.
    virtual QString InputDateColumn() const { return QStringLiteral("InputDate"); }
    // Puts the record into the controls.  By default it reads the stored
    // row on a connection of its own and hands it to ShowRecord (whose
    // field names match in any case: a server reports them in lower case).
    virtual void LoadRecord(const QString &id);
    // Fills the controls through the show... helpers below.
    virtual void ShowRecord(const QSqlRecord &) {}
    // The picker that a new record starts at today's date, if any.
    virtual DatePicker *mainDatePicker() const { return nullptr; }

    // Each shows a stored column in its control and remembers what the
    // control then shows: a control that still shows the same when the
    // record is saved leaves its column exactly as stored, whatever the
    // control could make of it (a date in another form, a number the keys
    // cannot type, CRLF line breaks, blanks a trimmed display dropped).
    void showText(QWidget *control, const QVariant &stored, bool trimmed = false);
    void showDate(DatePicker *picker, const QVariant &stored);
    void showNumber(FramedEdit *edit, const QVariant &stored);
    void showYesNo(QCheckBox *box, const QVariant &stored);
    // The SQL literal of a control's value; a null string when the control
    // still shows what was loaded, which the UPDATE writes as "column=column".
    QString textLiteral(const QWidget *control, const QString &text) const;
    QString dateLiteral(const DatePicker *picker) const;
    // The edit's number as it stands in a statement ("0" when empty).
    QString numberLiteral(const FramedEdit *edit) const;
    QString yesNoLiteral(const QCheckBox *box) const;

    void FormShow() override;
    void RzBit_SaveClick();

    // The editor's form: one labelled control per call, in two columns
    // (span 2: across both).
    QGridLayout *form() const { return m_form; }
    void addRow(int row, int column, const QString &label, QWidget *control, int span = 1);
    void fillDictList(DropDown *combo, const QString &kind, const QString &placeholder);
    // A date picker that may be left without a date (stored as NULL).
    static DatePicker *optionalDate(DatePicker *picker);
    // A numeric edit: keys, input-method text and drops are filtered as
    // typed numbers; pasted text that is no number is refused on saving.
    void addNumericEdit(FramedEdit *edit, const QString &label);

    // False (after saying so) when the topic is blank.
    bool CheckTopic(const FramedEdit *topic);
    // False (after saying `message`) when the list is left at `placeholder`.
    bool CheckPicked(const DropDown *combo, const QString &placeholder, const QString &message);

    // A stored date as a date: "yyyy-MM-dd" with "-", "/" or "." between
    // one- or two-digit month and day, a time after it ignored; invalid
    // when it is none.
    static QDate storedDate(const QVariant &value);
    // A stored number as the lists show it: digits and a point, never an
    // exponent.
    static QString storedNumber(const QVariant &value);

private:
    bool CheckNumbers();
    // Runs the statement through the list and runs the list again; false
    // when the record to change is gone or changed (the operator was told).
    bool WriteRecord();
    void ReloadRecord();

    QGridLayout *m_form;
    QList<QPair<FramedEdit *, QString>> m_numbers;
    QByteArray m_stamp; // the record as it was loaded, to see others' changes
    LoadedValues m_loaded;
};
