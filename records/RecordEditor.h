#pragma once
// What the six record editors share.  The customer manager creates an
// editor, calls FillLists, writes the customer's name into RzEd_CustomName,
// sets ifAdd, sCustomCode, sListSQL (and sRecordID to change a record) and
// shows it modally.  On "保存" the editor checks its input, runs its INSERT
// or UPDATE through the manager's list of its tab, runs sListSQL on that list
// again and closes.

#include "DialogUnit.h"

#include <QPair>

class QGridLayout;
class RecordSet;

class RecordEditor : public TfrmDialog {
    Q_OBJECT
public:
    bool ifAdd = false;
    QString sCustomCode; // the customer the record belongs to
    QString sListSQL;    // the list's query when the editor was opened
    QString sRecordID;   // the record to change (empty for a new one)

    FramedEdit *RzEd_CustomName; // read-only: the customer's name
    GlyphButton *RzBit_Save;

    // Fills the editor's drop-downs from the dictionary, each behind its placeholder.
    virtual void FillLists() = 0;

    // INSERT: the customer's code, the record's values, who entered it and
    // when (Now()).  UPDATE: the record's values, by its ID.
    QString InsertSQL() const;
    QString UpdateSQL() const;

protected:
    // `tab`: the manager's detail tab whose list the editor writes through.
    RecordEditor(int tab, const QString &title, int width, int height, QWidget *parent);

    using Assignments = QList<QPair<QString, QString>>;

    // Shows the refusal and returns false when the input cannot be saved.
    virtual bool CheckInput() = 0;
    virtual QString TableName() const = 0;
    // The UPDATE up to and including "set ".
    virtual QString UpdateHead() const = 0;
    // The record's own columns and their SQL literals (QuotedStr, ...), in
    // the order the statements list them.
    virtual Assignments RecordValues() const = 0;
    // How the statement spells the entry-time column.
    virtual QString InputDateColumn() const { return QStringLiteral("InputDate"); }
    // Puts the stored record into the controls (editors that load their own).
    virtual void LoadRecord(const QString &id);
    // The picker that a new record starts at today's date, if any.
    virtual DatePicker *mainDatePicker() const { return nullptr; }

    void FormShow() override;
    void RzBit_SaveClick();

    // The editor's form: one labelled control per call, in two columns
    // (span 2: across both).
    QGridLayout *form() const { return m_form; }
    void addRow(int row, int column, const QString &label, QWidget *control, int span = 1);
    void fillDictList(DropDown *combo, const QString &kind, const QString &placeholder);
    RecordSet *list() const;

    static QString dateLiteral(const DatePicker *picker);

private:
    int m_tab;
    QGridLayout *m_form;
};
