/*
 * Small Qt widgets shared by the forms, and three controls bound to one RecordSet field. A bound
 * control stores the set and field in bind and refreshes itself from the current row whenever the
 * set reports changed values, opens or closes. What the operator changes is written back through
 * writeField; an m_updating flag marks the control's own refreshes so they are not written back to
 * the row.
 */
#include "Controls.h"

#include "Dialogs.h"
#include "RecordSet.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>

GlyphButton::GlyphButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    // Otherwise Qt makes a focused button in a dialog the default, so Enter would press it.
    setAutoDefault(false);
}

MenuButton::MenuButton(const QString &text, QWidget *parent) : QToolButton(parent)
{
    setText(text);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, &MenuButton::showDropMenu);
}

void MenuButton::setDropMenu(QMenu *menu)
{
    m_menu = menu;
}

void MenuButton::showDropMenu()
{
    if (!m_menu)
        return;
    const QSize size = m_menu->sizeHint();
    // The menu is centred below the button: a button 80 wide with a menu 120 wide gives x = -20,
    // overhanging 20 on each side.
    const QPoint below = mapToGlobal(QPoint((width() - size.width()) / 2, height()));
    m_menu->popup(below);
}

void FramedEdit::setUpperCase(bool on)
{
    if (m_upper == on)
        return;
    m_upper = on;
    if (on) {
        // textEdited fires only for typing, so the setText here does not call back; the caret is
        // saved because setText moves it to the end.
        connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
            const QString upper = text.toUpper();
            if (upper != text) {
                const int caret = cursorPosition();
                setText(upper);
                setCursorPosition(caret);
            }
        });
    }
}

DropDown::DropDown(QWidget *parent, bool editable) : QComboBox(parent)
{
    setEditable(editable);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(20);
    // activated fires only for a choice by the operator, not for setCurrentIndex in code.
    connect(this, qOverload<int>(&QComboBox::activated), this, &DropDown::changedByUser);
    if (editable)
        connect(lineEdit(), &QLineEdit::textEdited, this, &DropDown::changedByUser);
}

void DropDown::addItemWithValue(const QString &text, const QString &value)
{
    addItem(text, value);
}

void DropDown::insertItemWithValue(int index, const QString &text, const QString &value)
{
    insertItem(index, text, value);
}

QString DropDown::valueAt(int index) const
{
    return itemData(index).toString();
}

QString DropDown::value() const
{
    const QString shown = currentText();
    int index = currentIndex();
    // When the shown text was edited away from the current item, an exact match is looked up; an
    // item "Red" with value "R" gives "R", while typed "Blue" with no item, or an item with an
    // empty value, gives the text itself.
    if (index < 0 || itemText(index) != shown)
        index = findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0 && !valueAt(index).isEmpty())
        return valueAt(index);
    return shown;
}

void DropDown::setText(const QString &text)
{
    // In a non-editable box an unknown text leaves the selection as it was.
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        setCurrentIndex(index);
        if (isEditable())
            setEditText(text);
    } else if (isEditable()) {
        setCurrentIndex(-1);
        setEditText(text);
    }
}

Memo::Memo(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
}

DatePicker::DatePicker(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setDate(QDate::currentDate());
}

bool DatePicker::focusNextPrevChild(bool next)
{
    // Skips QDateEdit's own handling, which moves Tab between the date's sections, so Tab leaves
    // the control instead.
    return QWidget::focusNextPrevChild(next);
}

Picture::Picture(const QString &resource, QWidget *parent) : QLabel(parent)
{
    setScaledContents(true);
    if (!resource.isEmpty())
        setPicture(resource);
}

void Picture::setPicture(const QString &resource)
{
    setPixmap(QPixmap(resource));
}

void Picture::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // A press that ends outside the picture is not a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

Bevel::Bevel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
    setFixedHeight(2);
}

namespace {
// Connects a bound control to the record set's notifications.
template <class Control>
void connectBound(Control *control, RecordSet *set, void (Control::*refresh)())
{
    QObject::connect(set, &RecordSet::currentValuesChanged, control, refresh);
    QObject::connect(set, &RecordSet::afterOpen, control, refresh);
    QObject::connect(set, &RecordSet::afterClose, control, refresh);
}

// Writes what the operator typed into the current row.
void writeField(QWidget *control, RecordSet *set, const QString &field, const QVariant &value)
{
    // Edits with no set, a closed set or no current row are ignored.
    if (!set || !set->isOpen() || set->recNo() < 0)
        return;
    Guarded(control->window(), [&] { set->setFieldValue(field, value); });
}

QVariant currentValue(RecordSet *set, const QString &field)
{
    // An unknown field reads as null, so a control shows empty text or unchecked.
    if (!set || !set->isOpen() || !set->hasField(field))
        return {};
    return set->fieldValue(field);
}
} // namespace

void BoundEdit::bind(RecordSet *set, const QString &field)
{
    m_set = set;
    m_field = field;
    connectBound(this, set, &BoundEdit::refresh);
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!m_updating)
            writeField(this, m_set, m_field, text);
    });
    refresh();
}

void BoundEdit::refresh()
{
    const QString text = currentValue(m_set, m_field).toString();
    // Writing a typed value makes the set report a change; skipping equal text keeps the caret
    // where the operator is typing.
    if (text == this->text())
        return;
    m_updating = true;
    setText(text);
    m_updating = false;
}

BoundMemo::BoundMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
}

void BoundMemo::bind(RecordSet *set, const QString &field)
{
    m_set = set;
    m_field = field;
    connectBound(this, set, &BoundMemo::refresh);
    // textChanged also fires for setPlainText in refresh, which is why m_updating is checked here.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating)
            writeField(this, m_set, m_field, toPlainText());
    });
    refresh();
}

void BoundMemo::refresh()
{
    const QString text = currentValue(m_set, m_field).toString();
    if (text == toPlainText())
        return;
    m_updating = true;
    setPlainText(text);
    m_updating = false;
}

void BoundCheckBox::bind(RecordSet *set, const QString &field)
{
    m_set = set;
    m_field = field;
    connectBound(this, set, &BoundCheckBox::refresh);
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        if (!m_updating)
            writeField(this, m_set, m_field, checked);
    });
    refresh();
}

void BoundCheckBox::refresh()
{
    const QVariant v = currentValue(m_set, m_field);
    m_updating = true;
    // Null and false both show unchecked.
    setChecked(!v.isNull() && v.toBool());
    m_updating = false;
}

void setTabChain(const QList<QWidget *> &order)
{
    // Links neighbours in turn; with fewer than two widgets nothing changes.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

QLabel *makeBuddyLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    if (buddy)
        buddy->setAccessibleName(text);
    return label;
}
