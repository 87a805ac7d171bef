/*
 * Defines the form controls used across the program. Most are thin Qt subclasses that fix
 * defaults: no auto-default buttons, Tab leaving a memo, and a drop-down that keeps a value per
 * item. DatePicker adds an optional, blank state: while unset it holds kFloor, shows a space as
 * its special value and reads as an invalid date. The bound edit, memo and check box each own a
 * FieldLink, which shows the field when the RecordSet opens, closes or changes its current values,
 * writes each change back, and pulls the shown value once more just before a post. LoadedValues
 * keeps what controls showed when loaded, so untouched() can tell whether they were changed since.
 */
#include "Controls.h"

#include "Dialogs.h"
#include "RecordSet.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>

GlyphButton::GlyphButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    // With autoDefault off, a GlyphButton that has focus does not become the dialog's default
    // button for Enter.
    setAutoDefault(false);
}

MenuButton::MenuButton(const QString &text, QWidget *parent) : QToolButton(parent)
{
    setText(text);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
    // A click pops up the drop menu if one has been set; otherwise it does nothing.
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
    // Centres the menu under the button, using its size hint because the menu has no real size
    // before it is shown.
    const QPoint below = mapToGlobal(QPoint((width() - size.width()) / 2, height()));
    m_menu->popup(below);
}

FramedEdit::FramedEdit(QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(kUnlimitedLength);
}

FramedEdit::FramedEdit(const QString &text, QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(kUnlimitedLength);
    setText(text);
}

void FramedEdit::setUpperCase(bool on)
{
    // A repeated call with the same value does nothing, so turning upper case on connects the
    // handler only once.
    if (m_upper == on)
        return;
    m_upper = on;
    if (on) {
        // textEdited fires only for the operator's edits, so text set by code keeps its case. The
        // caret is restored because setText moves it to the end.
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
    // changedByUser comes only from activation by the operator or typing into an editable line,
    // never from setCurrentIndex in code.
    connect(this, qOverload<int>(&QComboBox::activated), this, &DropDown::changedByUser);
    if (editable) {
        lineEdit()->setMaxLength(kUnlimitedLength);
        connect(lineEdit(), &QLineEdit::textEdited, this, &DropDown::changedByUser);
    }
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
    // When the shown text differs from the current item (typed into an editable drop-down), the
    // item is found by exact, case-sensitive text. An item with a non-empty value yields that
    // value; otherwise the shown text itself is returned, e.g. an unlisted typed name.
    const QString shown = currentText();
    int index = currentIndex();
    if (index < 0 || itemText(index) != shown)
        index = findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0 && !valueAt(index).isEmpty())
        return valueAt(index);
    return shown;
}

void DropDown::setText(const QString &text)
{
    // A non-editable drop-down ignores text that is not in its list and keeps its current item.
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        setCurrentIndex(index);
        if (isEditable())
            setEditText(text);
    } else if (isEditable()) {
        // An editable drop-down with unlisted text clears its current item and just shows the
        // text.
        setCurrentIndex(-1);
        setEditText(text);
    }
}

Memo::Memo(QWidget *parent) : QPlainTextEdit(parent)
{
    // Tab moves focus to the next control instead of inserting a tab character.
    setTabChangesFocus(true);
}

namespace {
// The earliest date a date edit can hold.  An unset picker holds it and
// shows it as a blank (its special value); while a date is set there is no
// special value, so this date too shows as itself.
const QDate kFloor(100, 1, 1);
} // namespace

DatePicker::DatePicker(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // kFloor as the minimum is what lets the blank state's special value text appear, since it
    // shows only at the minimum date.
    setMinimumDate(kFloor);
    setDate(QDate::currentDate());
    // Any change to a real date clears the blank state; a change to kFloor is the blank state
    // being set.
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate &d) {
        // A date given while unset (a pick in the calendar, a step) sets it.
        if (m_unset && d != kFloor)
            setUnset(false);
    });
    // The calendar's events pass through eventFilter so that an unset picker can open it on the
    // current month.
    if (calendarWidget())
        calendarWidget()->installEventFilter(this);
}

bool DatePicker::focusNextPrevChild(bool next)
{
    // QDateEdit uses Tab to step between year, month and day; going straight to QWidget makes Tab
    // leave the picker instead.
    return QWidget::focusNextPrevChild(next);
}

void DatePicker::setOptional(bool on)
{
    if (on == isOptional())
        return;
    // Without its check box, a picker cannot stay blank, so an unset picker is set again (to
    // today, since it held kFloor).
    if (!on) {
        delete m_check;
        m_check = nullptr;
        lineEdit()->setTextMargins(0, 0, 0, 0);
        if (m_unset)
            setUnset(false);
        return;
    }
    m_check = new QCheckBox(this);
    m_check->setObjectName(objectName() + QStringLiteral("_set"));
    m_check->setFocusPolicy(Qt::NoFocus); // the tab order stays the form's
    m_check->setAccessibleName(QStringLiteral("设置日期"));
    m_check->setToolTip(QStringLiteral("勾选：填写日期；不勾选：不填日期"));
    // The tick mirrors m_unset: ticked means a date is set.
    m_check->setChecked(!m_unset);
    m_check->setCursor(Qt::ArrowCursor);
    connect(m_check, &QCheckBox::clicked, this, [this](bool checked) {
        if (!checked) {
            clearByOperator();
        } else {
            setUnset(false);
            // Re-ticking brings back the date the operator cleared, if any; otherwise
            // setUnset(false) has already moved the picker to today.
            if (m_cleared.isValid())
                setDate(m_cleared);
        }
        setFocus(Qt::MouseFocusReason);
    });
    // The text is indented by the check box's width plus 2, because the box sits over the left of
    // the edit. resizeEvent(nullptr) places the box now.
    lineEdit()->setTextMargins(m_check->sizeHint().width() + 2, 0, 0, 0);
    resizeEvent(nullptr);
}

QDate DatePicker::dateValue() const
{
    // An unset picker reads as an invalid QDate, never as kFloor.
    return m_unset ? QDate() : date();
}

void DatePicker::setDateValue(const QDate &value)
{
    m_cleared = QDate();
    // Only a valid date within the allowed range is set. Any other value blanks an optional picker
    // and leaves a non-optional one unchanged.
    if (value.isValid() && value >= minimumDate() && value <= maximumDate()) {
        if (m_unset) {
            m_unset = false;
            // m_unset is cleared by hand rather than through setUnset, so the picker does not jump
            // to today before the given date is set.
            setSpecialValueText(QString());
            if (m_check)
                m_check->setChecked(true);
        }
        setDate(value);
    } else if (m_check) {
        setUnset(true);
    }
}

void DatePicker::showBlank()
{
    // Blanking by code forgets any cleared date, so a later tick starts from today.
    m_cleared = QDate();
    setUnset(true);
}

void DatePicker::clearByOperator()
{
    // Remembers the date shown before the operator cleared it, so ticking again restores it;
    // clearing twice keeps the first date.
    if (!m_unset)
        m_cleared = date();
    setUnset(true);
}

void DatePicker::setUnset(bool unset)
{
    if (unset) {
        m_unset = true;
        // The special value text shows whenever the date equals the minimum, so setting kFloor
        // makes the picker look empty.
        setSpecialValueText(QStringLiteral(" "));
        setDate(kFloor);
    } else if (m_unset) {
        m_unset = false;
        setSpecialValueText(QString());
        // Leaving the blank state moves a picker still at kFloor to today; a date already set by
        // the caller is kept.
        if (date() == kFloor)
            setDate(QDate::currentDate());
    }
    if (m_check)
        m_check->setChecked(!m_unset);
}

void DatePicker::keyPressEvent(QKeyEvent *event)
{
    // Delete blanks only an optional picker; without a check box, the key goes to QDateEdit.
    if (m_check && event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        clearByOperator();
        event->accept();
        return;
    }
    // Stepping or typing into an unset picker starts from today, not from
    // the earliest date.
    if (m_unset) {
        const bool digit = event->text().size() == 1 && event->text().at(0).isDigit();
        if (digit || event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            setUnset(false);
            // A date typed into an empty picker is typed from its start, over
            // today's date; otherwise the digits land behind it.
            if (digit)
                setSelectedSection(sectionAt(0));
        }
    }
    QDateEdit::keyPressEvent(event);
}

void DatePicker::resizeEvent(QResizeEvent *event)
{
    // setOptional calls this with no event just to place the check box, so the base handler is
    // skipped.
    if (event)
        QDateEdit::resizeEvent(event);
    if (m_check) {
        const QSize hint = m_check->sizeHint();
        m_check->setGeometry(4, (height() - hint.height()) / 2, hint.width(), hint.height());
    }
}

bool DatePicker::eventFilter(QObject *watched, QEvent *event)
{
    // The calendar of an unset picker opens on this month, not on the earliest.
    if (m_unset && watched == calendarWidget() && event->type() == QEvent::Show) {
        const QDate today = QDate::currentDate();
        calendarWidget()->setCurrentPage(today.year(), today.month());
    }
    return QDateEdit::eventFilter(watched, event);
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
    // Only a left-button release inside the label counts as a click, so pressing and then dragging
    // off cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

Bevel::Bevel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
    setFixedHeight(2);
}

void FieldLink::attach(QWidget *control, RecordSet *set, const QString &field, Show show, Shows shows, Read read)
{
    m_control = control;
    m_set = set;
    m_field = field;
    m_show = std::move(show);
    m_shows = std::move(shows);
    m_read = std::move(read);
    // The control is the receiver of these connections, so they end when the control is destroyed.
    for (auto signal : {&RecordSet::currentValuesChanged, &RecordSet::afterOpen, &RecordSet::afterClose})
        QObject::connect(set, signal, control, [this] { refresh(); });
    // Just before a post, pull gives the control a last chance to write the value it shows.
    QObject::connect(set, &RecordSet::aboutToPost, control, [this] { pull(); });
    refresh();
}

void FieldLink::refresh()
{
    QVariant value;
    if (m_set && m_set->isOpen() && m_set->hasField(m_field))
        value = m_set->fieldValue(m_field);
    // m_updating makes write ignore the change signals raised by m_show's own updates.
    m_updating = true;
    m_show(value);
    m_updating = false;
}

void FieldLink::write(const QVariant &value)
{
    // Nothing is written while showing, without an open set, or without a current record.
    if (m_updating || !m_set || !m_set->isOpen() || m_set->recNo() < 0)
        return;
    Guarded(m_control->window(), [&] {
        // Put back as it was, the field stays as stored (its CRLF line
        // breaks, a missing value), and a change someone else made meanwhile
        // is not overwritten by it.
        if (m_set->state() == RecordSet::Edit && m_shows(m_set->storedFieldValue(m_field)))
            m_set->restoreFieldValue(m_field);
        else
            m_set->setFieldValue(m_field, value);
    });
}

void FieldLink::pull()
{
    // Before a post, the shown value is written only if the field no longer matches what the
    // control shows.
    if (!m_set || !m_set->hasField(m_field) || m_shows(m_set->fieldValue(m_field)))
        return;
    write(m_read());
}

BoundEdit::BoundEdit(QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(kUnlimitedLength);
}

void BoundEdit::bind(RecordSet *set, const QString &field)
{
    m_link.attach(
        this, set, field,
        [this](const QVariant &v) {
            // The text is replaced only when it differs, which keeps the caret and avoids an extra
            // textChanged.
            if (v.toString() != text())
                setText(v.toString());
        },
        [this](const QVariant &v) { return v.toString() == text(); }, [this] { return QVariant(text()); });
    // textChanged rather than textEdited, so text set by code is written as well; during refresh,
    // m_updating stops it.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) { m_link.write(text); });
}

BoundMemo::BoundMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
}

void BoundMemo::bind(RecordSet *set, const QString &field)
{
    // The memo shows every line break as "\n": a stored "\r\n" is not a change.
    auto shown = [](const QVariant &v) {
        QString text = v.toString();
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        // For example, stored "a\r\nb" and "a\rb" both compare as "a\nb".
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return text;
    };
    m_link.attach(
        this, set, field,
        [this, shown](const QVariant &v) {
            // The raw value is passed on, and the memo shows each line break in its own form; only
            // the comparison uses the normalised text.
            if (shown(v) != toPlainText())
                setPlainText(v.toString());
        },
        [this, shown](const QVariant &v) { return shown(v) == toPlainText(); },
        [this] { return QVariant(toPlainText()); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] { m_link.write(toPlainText()); });
}

void BoundCheckBox::bind(RecordSet *set, const QString &field)
{
    // A null field counts as unticked.
    auto ticked = [](const QVariant &v) { return !v.isNull() && v.toBool(); };
    m_link.attach(
        this, set, field, [this, ticked](const QVariant &v) { setChecked(ticked(v)); },
        [this, ticked](const QVariant &v) { return ticked(v) == isChecked(); },
        [this] { return QVariant(isChecked()); });
    // toggled, not clicked: a tick set by code or by assistive technology
    // must be stored as well.
    connect(this, &QCheckBox::toggled, this, [this](bool checked) { m_link.write(checked); });
}

namespace {
// What a control shows, in a form that compares: its text, its tick, its
// date (or that it has none).
QString shownValue(const QWidget *control)
{
    // An unset picker compares as "-", and a set picker compares by its ISO date.
    if (auto *picker = qobject_cast<const DatePicker *>(control))
        return picker->isDateSet() ? picker->date().toString(Qt::ISODate) : QStringLiteral("-");
    if (auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->currentText();
    if (auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (auto *memo = qobject_cast<const QPlainTextEdit *>(control))
        return memo->toPlainText();
    // The check state number keeps a partly checked box distinct from a checked one.
    if (auto *box = qobject_cast<const QCheckBox *>(control))
        return QString::number(box->checkState());
    return QString();
}
} // namespace

void LoadedValues::remember(const QWidget *control)
{
    m_shown.insert(control, shownValue(control));
}

bool LoadedValues::untouched(const QWidget *control) const
{
    const auto it = m_shown.constFind(control);
    // A control that was never remembered counts as touched.
    return it != m_shown.constEnd() && *it == shownValue(control);
}

void setTabChain(const QList<QWidget *> &order)
{
    // Chains each control to the next, e.g. {a, b, c} gives a→b and b→c.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

QLabel *makeBuddyLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    // The buddy takes the label's text as its accessible name.
    if (buddy)
        buddy->setAccessibleName(text);
    return label;
}
