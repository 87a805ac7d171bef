#pragma once
// The program's controls.  Each kind is a class of its own so that the
// styling walk can recognise it by its exact class name; the data-bound kinds
// show and edit a field of a record set's current row.

#include "RecordSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <functional>
#include <limits>

class PlainPanel : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
};

class StyledPanel : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
};

class StyledGroupBox : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;
};

// A push button; the walk colours it.
class GlyphButton : public QPushButton {
    Q_OBJECT
public:
    explicit GlyphButton(const QString &text = QString(), QWidget *parent = nullptr);
};

// A button that drops down a menu, centred under itself.
class MenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit MenuButton(const QString &text = QString(), QWidget *parent = nullptr);
    void setDropMenu(QMenu *menu);
    void showDropMenu();

private:
    QPointer<QMenu> m_menu;
};

// One-line edits take text of any length unless a window sets a maximum
// (Qt's default of 32,767 characters would cut a longer stored value).
inline constexpr int kUnlimitedLength = std::numeric_limits<int>::max();

class FramedEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FramedEdit(QWidget *parent = nullptr);
    explicit FramedEdit(const QString &text, QWidget *parent = nullptr);
    // Letters typed are shown, and kept, in upper case.
    void setUpperCase(bool on);

private:
    bool m_upper = false;
};

// Several lines of text; Tab moves on to the next control.
class Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Memo(QWidget *parent = nullptr);
};

// A drop-down whose items each carry a hidden value beside the shown text.
class DropDown : public QComboBox {
    Q_OBJECT
public:
    explicit DropDown(QWidget *parent = nullptr, bool editable = true);
    void addItemWithValue(const QString &text, const QString &value);
    void insertItemWithValue(int index, const QString &text, const QString &value);
    QString valueAt(int index) const;
    // The value of the item whose text is the shown text, when it has one;
    // otherwise the shown text itself.
    QString value() const;
    QString text() const { return currentText(); }
    // Shows `text`, selecting the item that has it (or showing it alone).
    void setText(const QString &text);

signals:
    // The operator picked an item or typed (not emitted for changes by code).
    void changedByUser();
};

// A date with a calendar to pick from; Tab moves on to the next control
// (the arrow keys move between year, month and day).  It holds any date
// from 0100-01-01 to 9999-12-31.
//
// A picker may hold no date and then shows nothing.  An optional picker
// has a check box at its left end that sets and clears the date (as does
// the Delete key); ticked again, it gives back the date it cleared.  A mandatory one cannot be cleared by the operator;
// it is left blank only by code (showBlank: a stored record without a date it can show), and any date given to it sets
// it.
class DatePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);

    void setOptional(bool on);
    bool isOptional() const { return m_check != nullptr; }
    bool isDateSet() const { return !m_unset; }
    // The date, or an invalid date when the picker holds none.
    QDate dateValue() const;
    // Sets the date; an invalid date (or one the picker cannot hold) unsets
    // an optional picker, and a mandatory one keeps its date.
    void setDateValue(const QDate &date);
    // Shows no date until one is given.
    void showBlank();
    QCheckBox *checkBox() const { return m_check; }

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUnset(bool unset);
    // The operator clears the date, and gives it back with the check box.
    void clearByOperator();
    QCheckBox *m_check = nullptr;
    bool m_unset = false;
    // The date the operator cleared (ticking the box again gives it back,
    // not today's); none once code sets the picker.
    QDate m_cleared;
};

class PageControl : public QTabWidget {
    Q_OBJECT
public:
    using QTabWidget::QTabWidget;
};

// A picture that fills its rectangle.
class Picture : public QLabel {
    Q_OBJECT
public:
    explicit Picture(const QString &resource = QString(), QWidget *parent = nullptr);
    void setPicture(const QString &resource);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// A sunken or raised line.
class Bevel : public QFrame {
    Q_OBJECT
public:
    explicit Bevel(QWidget *parent = nullptr);
};

// Ties a control to a field of a record set's current row: shows the field
// whenever the row or its values change, and writes what the control shows
// whenever it changes, however the change came (typing, paste, an input
// method, drag and drop, assistive technology, code), except while the link
// itself is showing the field.  Before a row is written the link checks once
// more that the field holds what the control shows.
class FieldLink {
public:
    using Show = std::function<void(const QVariant &)>;
    // True when the control shows this field value.
    using Shows = std::function<bool(const QVariant &)>;
    using Read = std::function<QVariant()>;
    void attach(QWidget *control, RecordSet *set, const QString &field, Show show, Shows shows, Read read);
    // The control changed: its value goes into the row.
    void write(const QVariant &value);

private:
    void refresh();
    void pull();
    QWidget *m_control = nullptr;
    QPointer<RecordSet> m_set;
    QString m_field;
    Show m_show;
    Shows m_shows;
    Read m_read;
    bool m_updating = false;
};

// Edit bound to a field of a record set's current row.
class BoundEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit BoundEdit(QWidget *parent = nullptr);
    void bind(RecordSet *set, const QString &field);

private:
    FieldLink m_link;
};

class BoundMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit BoundMemo(QWidget *parent = nullptr);
    void bind(RecordSet *set, const QString &field);

private:
    FieldLink m_link;
};

// Check box bound to a Yes/No field: ticked stores true, unticked false.
class BoundCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
    void bind(RecordSet *set, const QString &field);

private:
    FieldLink m_link;
};

// What a window put into its controls when it loaded a stored record, so
// that saving can tell a control the operator changed from one that still
// shows what was loaded.  Only what a control shows counts, however text
// reached it (typing, paste, an input method, a drop, code).
class LoadedValues {
public:
    void clear() { m_shown.clear(); }
    // `control` now shows a stored value.
    void remember(const QWidget *control);
    // True when `control` was loaded and still shows what it showed then.
    bool untouched(const QWidget *control) const;

private:
    QHash<const QWidget *, QString> m_shown;
};

// A label that names its control for screen readers and keyboard users.
QLabel *makeBuddyLabel(const QString &text, QWidget *buddy, QWidget *parent);

// Sets the tab order to follow the list.
void setTabChain(const QList<QWidget *> &order);

// Gives a new control its object name (the name tests and code find it by).
template <class W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}
