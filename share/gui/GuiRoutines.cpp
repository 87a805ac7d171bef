/*
 * Fills drop-downs from two-column query results and limits the keys typed into numeric line
 * edits. NumericFilter turns each key press into a character for FilterNumKey and swallows the key
 * when that character comes back null.
 */
#include "GuiRoutines.h"

#include "Controls.h"
#include "Routines.h"
#include "SqlText.h"

#include <QKeyEvent>
#include <QLineEdit>

void FillCombo(const QString &connStr, const QString &sql, DropDown *combo)
{
    // Each pair's second column is shown and its first kept as the item's value.
    const auto rows = ReadPairs(connStr, sql);
    combo->clear();
    for (const auto &row : rows)
        combo->addItemWithValue(row.second, row.first);
    if (combo->count() > 0)
        combo->setCurrentIndex(0);
}

void FillList(const QString &connStr, const QString &sql, DropDown *combo,
              const QString &placeholder, const QString &placeholderValue)
{
    FillCombo(connStr, sql, combo);
    // The placeholder goes first and is selected, so no loaded row starts chosen.
    combo->insertItemWithValue(0, placeholder, placeholderValue);
    combo->setCurrentIndex(0);
}

QString DictListSql(const QString &kind)
{
    // The name is both the text shown and the value.
    return QStringLiteral("select DictName,DictName from D_Dict where DictKind=") + QuotedStr(kind);
}

void FilterEditKey(QLineEdit *edit, QChar &key, int mode, int decimals)
{
    // With a selection, the caret passed is its start and the length its size.
    const int caret = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    FilterNumKey(edit->text(), caret, int(edit->selectedText().size()), key, mode, decimals);
}

namespace {
class NumericFilter : public QObject {
public:
    NumericFilter(QLineEdit *edit, int mode, int decimals)
        : QObject(edit), m_edit(edit), m_mode(mode), m_decimals(decimals) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        QChar ch;
        switch (key->key()) {
        case Qt::Key_Delete:
            // Delete passes through unfiltered.
            return false;
        case Qt::Key_Backspace: ch = QChar(8); break;
        case Qt::Key_Escape: ch = QChar(27); break;
        case Qt::Key_Return: case Qt::Key_Enter: ch = QChar(13); break;
        default:
            if (key->text().size() != 1)
                return false; // navigation and editing keys type nothing
            ch = key->text().at(0);
        }
        FilterEditKey(m_edit, ch, m_mode, m_decimals);
        // FilterNumKey may change ch in place; a null result swallows the key press, anything else
        // lets it through.
        return ch.isNull();
    }

private:
    QLineEdit *m_edit;
    int m_mode, m_decimals;
};
} // namespace

void InstallNumericFilter(QLineEdit *edit, int mode, int decimals)
{
    edit->installEventFilter(new NumericFilter(edit, mode, decimals));
}
