#include "GuiRoutines.h"

#include "Controls.h"
#include "Routines.h"
#include "SqlText.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>

void FillCombo(const QString &connStr, const QString &sql, DropDown *combo)
{
    const auto rows = ReadPairs(connStr, sql);
    combo->clear();
    for (const auto &row : rows)
        combo->addItemWithValue(row.second, row.first);
    if (combo->count() > 0)
        combo->setCurrentIndex(0);
}

void FillList(const QString &connStr, const QString &sql, DropDown *combo, const QString &placeholder,
              const QString &placeholderValue)
{
    FillCombo(connStr, sql, combo);
    combo->insertItemWithValue(0, placeholder, placeholderValue);
    combo->setCurrentIndex(0);
}

QString DictListSql(const QString &kind)
{
    return QStringLiteral("select DictName,DictName from D_Dict where DictKind=") + QuotedStr(kind);
}

void FilterEditKey(QLineEdit *edit, QChar &key, int mode, int decimals)
{
    const int caret = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    FilterNumKey(edit->text(), caret, int(edit->selectedText().size()), key, mode, decimals);
}

namespace {
// Sees every way text enters an edit besides code: keys, input-method
// commits and drops.  Each character passes the filter as a typed key would;
// what the filter discards never reaches the edit.
class CharFilter : public QObject {
public:
    CharFilter(QLineEdit *edit, CharFilterFn filter) : QObject(edit), m_edit(edit), m_filter(std::move(filter))
    {
        // Drops arrive at the edit itself, not through an event filter.
        edit->setAcceptDrops(true);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: return keyPress(static_cast<QKeyEvent *>(event));
        case QEvent::InputMethod: {
            auto *im = static_cast<QInputMethodEvent *>(event);
            if (im->commitString().isEmpty() && im->replacementLength() == 0)
                return false; // pre-edit text only: nothing enters the edit yet
            // The composition ends; its result is typed character by character.
            const QString text = im->commitString();
            QInputMethodEvent end;
            QCoreApplication::sendEvent(m_edit, &end);
            typeFiltered(text);
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (!drag->mimeData()->hasText() || m_edit->isReadOnly())
                return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (!drop->mimeData()->hasText() || m_edit->isReadOnly())
                return false;
            m_edit->deselect();
            m_edit->setCursorPosition(m_edit->cursorPositionAt(drop->position().toPoint()));
            typeFiltered(drop->mimeData()->text());
            drop->acceptProposedAction();
            m_edit->setFocus(Qt::OtherFocusReason);
            return true;
        }
        default: return false;
        }
    }

private:
    bool keyPress(QKeyEvent *key)
    {
        QChar ch;
        switch (key->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Tab: // moves to the next control, types nothing
        case Qt::Key_Backtab: return false;
        case Qt::Key_Backspace: ch = QChar(8); break;
        case Qt::Key_Escape: ch = QChar(27); break;
        case Qt::Key_Return:
        case Qt::Key_Enter: ch = QChar(13); break;
        default:
            if (key->text().isEmpty())
                return false; // navigation and editing keys type nothing
            if (key->text().size() > 1) {
                // A key that types several characters (a compose sequence,
                // a character outside the basic plane) types each of them.
                typeFiltered(key->text());
                return true;
            }
            ch = key->text().at(0);
        }
        m_filter(m_edit, ch);
        return ch.isNull();
    }

    void typeFiltered(const QString &text)
    {
        for (QChar ch : text) {
            m_filter(m_edit, ch);
            if (!ch.isNull() && ch.unicode() >= 32)
                m_edit->insert(QString(ch));
        }
    }

    QLineEdit *m_edit;
    CharFilterFn m_filter;
};
} // namespace

void InstallCharFilter(QLineEdit *edit, CharFilterFn filter)
{
    edit->installEventFilter(new CharFilter(edit, std::move(filter)));
}

void InstallNumericFilter(QLineEdit *edit, int mode, int decimals)
{
    InstallCharFilter(edit, [mode, decimals](QLineEdit *e, QChar &ch) { FilterEditKey(e, ch, mode, decimals); });
}

bool IsNumericText(const QString &text, int mode, int decimals)
{
    // Replays the text as typed keys: what the filter lets through whole is
    // what it could have produced.
    QString typed;
    for (QChar ch : text) {
        if (ch.unicode() < 32)
            return false;
        FilterNumKey(typed, int(typed.size()), 0, ch, mode, decimals);
        if (ch.isNull())
            return false;
        typed += ch;
    }
    return true;
}
