#pragma once
// Every message box, file or folder chooser and browser launch of the
// program goes through these functions, so that tests can record and answer
// them.  The standard error report and the handler guard live here too.

#include "Db.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>

struct MsgBoxCall {
    QPointer<QWidget> owner;
    QString text;
    QString caption;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

// Shows a modal message box owned by `owner` and returns the button chosen.
QMessageBox::StandardButton MsgBox(QWidget *owner, const QString &text, const QString &caption, QMessageBox::Icon icon,
                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The standard error report: the error's text in a box captioned "错误";
// the program then goes on with the next event.
void ShowError(QWidget *owner, const QString &message);
// A database error as the operator reads it: what happened and what to do,
// with the database's own text as a detail line (DbError::message).
void ShowError(QWidget *owner, const DbError &error);

// Runs a handler body; a failure inside it is reported, never passed on to
// the event loop.  Waits for other programs' locks within it are bounded
// together (db::LockWaitBudget).
template <class Fn>
void Guarded(QWidget *owner, Fn &&body)
{
    db::LockWaitBudget lockWaits;
    try {
        body();
    } catch (const DbError &e) {
        ShowError(owner, e);
    } catch (const std::exception &e) {
        ShowError(owner, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowError(owner, QStringLiteral("发生未知错误"));
    }
}

// Asks for an existing folder; empty when cancelled.
QString ChooseFolder(QWidget *owner, const QString &caption, const QString &start);
// Asks for a file to open; empty when cancelled.
QString ChooseOpenFile(QWidget *owner, const QString &caption, const QString &start, const QString &filter);
// Asks for a file to save, proposing `proposed` (a path); empty when
// cancelled.  A name without a suffix of the filter gets the chosen one's.
QString ChooseSaveFile(QWidget *owner, const QString &caption, const QString &proposed, const QString &filter);
// Opens a web address in the user's browser.
void OpenUrl(const QString &url);

// Test hooks: while set, they stand in for the real dialogs and browser.
namespace ui_hooks {
using MsgBoxHook = std::function<QMessageBox::StandardButton(const MsgBoxCall &)>;
using ChooserHook = std::function<QString(const QString &caption)>;
using UrlHook = std::function<void(const QString &url)>;
// Save choosers are told what they propose; without this hook the chooser
// hook answers them too.
using SaveChooserHook = std::function<QString(const QString &caption, const QString &proposed)>;
void setMsgBoxHook(MsgBoxHook hook);
void setChooserHook(ChooserHook hook);
void setUrlHook(UrlHook hook);
void setSaveChooserHook(SaveChooserHook hook);
} // namespace ui_hooks

// A change could not be saved because the record is gone: says so, captioned
// "提示".  The editor stays open with its input.
void ReportRecordDeleted(QWidget *owner);
// The record was changed by someone else since it was read.  Yes: read it
// again (the operator's change is dropped); No: overwrite with the
// operator's change; Cancel: go back to editing.
QMessageBox::StandardButton AskAboutChangedRecord(QWidget *owner);
