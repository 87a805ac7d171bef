#pragma once
// The one way a value becomes part of SQL text.  Statements that travel as
// text between windows (a list's query, the multi-condition clauses) are made
// with these; everything else binds its values.

#include <QString>
#include <QVariant>

// The text as the database keeps it.  Control characters other than tab,
// line feed and carriage return are dropped (a NUL cannot stand in SQL text,
// so a bound value must not keep one either), and a lone UTF-16 surrogate
// becomes U+FFFD.  Bound values and literals both pass through here, so
// a value finds the same row whichever way it reaches SQL.
QString CleanText(const QString &text);
// A value to bind: text values cleaned, everything else as it is.
QVariant CleanValue(const QVariant &value);

// 'text' with every single quote doubled: a literal that always reads back as
// the text itself (after CleanText).
QString QuotedStr(const QString &text);

// A name that code gives (a table, a column) as SQL writes it: in double
// quotes, its own double quotes doubled.  Never for what the operator typed.
QString QuotedName(const QString &name);

// The literal for a LIKE pattern that finds `text` anywhere: '%text%'.
QString ContainsPattern(const QString &text);

// True when `text` is a whole number that may stand unquoted in SQL (an ID).
bool IsSqlInteger(const QString &text);

// The condition "<column> like '%text%'": the column holds `text` anywhere,
// with '%' and '_' in `text` standing for themselves.  Only when the text has
// one of them does the condition carry an ESCAPE clause, so that for other
// texts it reads as the plain statement.
QString LikeContains(const QString &column, const QString &text);
