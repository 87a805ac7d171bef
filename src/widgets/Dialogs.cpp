/*
 * Message boxes, file and folder choosers and browser launches each look first for a test hook
 * kept in a function-local static, and only when that hook is empty open the real Qt dialog or
 * call QDesktopServices. A hook stays in force until its setter replaces it, and passing an empty
 * function brings the real dialogs back. Save choosers try their own hook first and then fall back
 * to the plain chooser hook. Errors and the changed-record question are built on MsgBox, so one
 * message-box hook also answers those.
 */
#include "Dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {
// Each hook is built on its first use and stays empty until a setter runs.
ui_hooks::MsgBoxHook &msgBoxHook()
{
    static ui_hooks::MsgBoxHook hook;
    return hook;
}
ui_hooks::ChooserHook &chooserHook()
{
    static ui_hooks::ChooserHook hook;
    return hook;
}
ui_hooks::UrlHook &urlHook()
{
    static ui_hooks::UrlHook hook;
    return hook;
}
ui_hooks::SaveChooserHook &saveChooserHook()
{
    static ui_hooks::SaveChooserHook hook;
    return hook;
}
} // namespace

namespace ui_hooks {
void setMsgBoxHook(MsgBoxHook hook)
{
    msgBoxHook() = std::move(hook);
}
void setChooserHook(ChooserHook hook)
{
    chooserHook() = std::move(hook);
}
void setUrlHook(UrlHook hook)
{
    urlHook() = std::move(hook);
}
void setSaveChooserHook(SaveChooserHook hook)
{
    saveChooserHook() = std::move(hook);
}
} // namespace ui_hooks

QMessageBox::StandardButton MsgBox(QWidget *owner, const QString &text, const QString &caption, QMessageBox::Icon icon,
                                   QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // The call's arguments go to the hook together, so a test can check the owner, text, caption
    // and buttons and then pick the answer.
    if (msgBoxHook())
        return msgBoxHook()({owner, text, caption, icon, buttons, defaultButton});
    QMessageBox box(icon, caption, text, buttons, owner);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

void ShowError(QWidget *owner, const QString &message)
{
    MsgBox(owner, message, QStringLiteral("错误"), QMessageBox::Critical);
}

void ShowError(QWidget *owner, const DbError &error)
{
    ShowError(owner, error.message());
}

QString ChooseFolder(QWidget *owner, const QString &caption, const QString &start)
{
    // The chooser hook sees only the caption; start and filter are not passed to it.
    if (chooserHook())
        return chooserHook()(caption);
    return QFileDialog::getExistingDirectory(owner, caption, start);
}

QString ChooseOpenFile(QWidget *owner, const QString &caption, const QString &start, const QString &filter)
{
    if (chooserHook())
        return chooserHook()(caption);
    return QFileDialog::getOpenFileName(owner, caption, start, filter);
}

QString ChooseSaveFile(QWidget *owner, const QString &caption, const QString &proposed, const QString &filter)
{
    // An answer from either hook is returned as it is, with no suffix added.
    if (saveChooserHook())
        return saveChooserHook()(caption, proposed);
    if (chooserHook())
        return chooserHook()(caption);
    QString chosenFilter;
    QString file = QFileDialog::getSaveFileName(owner, caption, proposed, filter, &chosenFilter);
    if (file.isEmpty())
        return file;
    // "Excel 工作簿 (*.xlsx)": the suffixes between the brackets.
    const QRegularExpression suffixes(QStringLiteral("\\*\\.(\\w+)"));
    // For the export filter "Excel 工作簿 (*.xlsx);;CSV 文件，UTF-8 (*.csv)", known becomes {"xlsx",
    // "csv"}.
    QStringList known;
    for (auto it = suffixes.globalMatch(filter); it.hasNext();)
        known << it.next().captured(1).toLower();
    // "report" has an empty suffix, so the suffix of the chosen filter is added, giving
    // "report.xlsx". "a.CSV" is kept unchanged because the comparison is lowercased. Only the
    // first suffix found in chosenFilter is used.
    if (!known.contains(QFileInfo(file).suffix().toLower())) {
        const QRegularExpressionMatch m = suffixes.match(chosenFilter);
        if (m.hasMatch())
            file += QLatin1Char('.') + m.captured(1);
    }
    return file;
}

void OpenUrl(const QString &url)
{
    if (urlHook()) {
        urlHook()(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}

void ReportRecordDeleted(QWidget *owner)
{
    MsgBox(owner, QStringLiteral("该记录已被删除，修改没有保存。"), QStringLiteral("提示"), QMessageBox::Information);
}

QMessageBox::StandardButton AskAboutChangedRecord(QWidget *owner)
{
    // Cancel is the default button, so pressing Enter goes back to editing and neither drops nor
    // overwrites a change.
    return MsgBox(owner,
                  QStringLiteral("该记录已被其他操作员修改。\n\n"
                                 "是：重新读取该记录，放弃你的修改；\n"
                                 "否：用你的修改覆盖对方的修改；\n"
                                 "取消：返回继续编辑。"),
                  QStringLiteral("提示"), QMessageBox::Question,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
}
