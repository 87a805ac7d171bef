#pragma once
// Shared routines that work on controls.

#include <QChar>
#include <QString>

class DropDown;
class QLineEdit;

// Fills a drop-down from a two-column query: column 0 the hidden values,
// column 1 the shown texts, both trimmed; selects the first item.  A query
// that fails leaves the drop-down empty.
void FillCombo(const QString &connStr, const QString &sql, DropDown *combo);

// FillCombo, then the placeholder item with its value put first and selected.
void FillList(const QString &connStr, const QString &sql, DropDown *combo,
              const QString &placeholder, const QString &placeholderValue = QStringLiteral("0"));

// The query of one dictionary list: names as values and texts, in stored order.
QString DictListSql(const QString &kind);

// Key filter for a numeric edit (see FilterNumKey); a discarded key becomes 0.
void FilterEditKey(QLineEdit *edit, QChar &key, int mode, int decimals);
// Makes an edit filter its typed keys with FilterEditKey.
void InstallNumericFilter(QLineEdit *edit, int mode, int decimals);
