/*
 * Builds pieces of SQL text from operator input: quoted string literals, contains-patterns for
 * like, and a check that a text is a plain integer.
 */
#include "SqlText.h"

QString QuotedStr(const QString &text)
{
    QString body = text;
    body.remove(QChar(0));
    body.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + body + QLatin1Char('\'');
}

QString ContainsPattern(const QString &text)
{
    return QuotedStr(QLatin1Char('%') + text + QLatin1Char('%'));
}

bool IsSqlInteger(const QString &text)
{
    // At most 18 characters, so a '-' with 17 digits or 18 digits always fits a 64-bit integer.
    if (text.isEmpty() || text.size() > 18)
        return false;
    int start = text.at(0) == QLatin1Char('-') ? 1 : 0;
    if (start == text.size())
        return false;
    for (int i = start; i < text.size(); ++i)
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    return true;
}

QString LikeContains(const QString &column, const QString &text)
{
    if (!text.contains(QLatin1Char('%')) && !text.contains(QLatin1Char('_')))
        return column + QStringLiteral(" like ") + ContainsPattern(text);
    QString literal = text;
    // The backslash is doubled first so the escapes added next stay intact; 'a_b' becomes '%a\_b%'
    // with escape '\'.
    literal.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    literal.replace(QLatin1Char('%'), QLatin1String("\\%"));
    literal.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return column + QStringLiteral(" like ") + ContainsPattern(literal) + QStringLiteral(" escape '\\'");
}
