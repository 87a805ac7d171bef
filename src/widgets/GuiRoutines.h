#pragma once
// Shared routines that work on controls.

#include <QChar>
#include <QString>
#include <functional>

class DropDown;
class QLineEdit;

// Fills a drop-down from a two-column query: column 0 the hidden values,
// column 1 the shown texts, both trimmed; selects the first item.  A query
// that fails leaves the drop-down empty.
void FillCombo(const QString &connStr, const QString &sql, DropDown *combo);

// FillCombo, then the placeholder item with its value put first and selected.
void FillList(const QString &connStr, const QString &sql, DropDown *combo, const QString &placeholder,
              const QString &placeholderValue = QStringLiteral("0"));

// The query of one dictionary list: names as values and texts, in stored order.
QString DictListSql(const QString &kind);

// Key filter for a numeric edit (see FilterNumKey); a discarded key becomes 0.
void FilterEditKey(QLineEdit *edit, QChar &key, int mode, int decimals);
// Makes every character that reaches an edit from the keyboard, an input
// method or a drop pass `filter` first; a character it sets to 0 is dropped.
// Text set by code and pasted text are not filtered (a check on saving
// catches pasted text).
using CharFilterFn = std::function<void(QLineEdit *, QChar &)>;
void InstallCharFilter(QLineEdit *edit, CharFilterFn filter);
// Makes an edit filter what enters it with FilterEditKey.
void InstallNumericFilter(QLineEdit *edit, int mode, int decimals);
// True when `text` is empty or a number that FilterEditKey could have let
// through in `mode` with at most `decimals` decimal places.
bool IsNumericText(const QString &text, int mode, int decimals);
