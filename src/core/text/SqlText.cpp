/*
 * Makes every value that enters SQL as text go through CleanText, which drops unwanted control
 * characters and replaces lone surrogates while returning an already clean text untouched.
 * QuotedStr, ContainsPattern and LikeContains build on it, so every literal they produce holds
 * cleaned text. QuotedName only doubles double quotes and does no cleaning. IsSqlInteger is a
 * separate check on text that may stand unquoted.
 */
#include "SqlText.h"

QString CleanText(const QString &text)
{
    // Keeps tab, LF, CR and everything from 0x20 up; surrogates are judged separately, since they
    // are all above 0x20.
    auto kept = [](char16_t c) { return c >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r'; };
    const int n = int(text.size());
    int i = 0;
    // Most values are clean: return them without a copy.
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (!kept(c) || QChar::isSurrogate(c))
            break;
    }
    if (i == n)
        return text;
    QString out;
    out.reserve(n);
    // Characters before i passed the first scan, so they are copied as one block.
    out.append(QStringView(text).left(i));
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out.append(text.at(i));
            out.append(text.at(++i));
        } else if (QChar::isSurrogate(c)) {
            out.append(QChar(QChar::ReplacementCharacter));
        } else if (kept(c)) {
            out.append(text.at(i));
        }
    }
    return out;
}

QVariant CleanValue(const QVariant &value)
{
    if (value.isNull() || value.typeId() != QMetaType::QString)
        return value;
    return CleanText(value.toString());
}

QString QuotedStr(const QString &text)
{
    QString body = CleanText(text);
    body.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + body + QLatin1Char('\'');
}

QString QuotedName(const QString &name)
{
    QString body = name;
    body.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + body + QLatin1Char('"');
}

QString ContainsPattern(const QString &text)
{
    return QuotedStr(QLatin1Char('%') + text + QLatin1Char('%'));
}

bool IsSqlInteger(const QString &text)
{
    // Nineteen digits can pass the 64-bit limit, so anything over 18 characters is refused; 18
    // digits, or '-' and 17 digits, always fit.
    if (text.isEmpty() || text.size() > 18)
        return false;
    int start = text.at(0) == QLatin1Char('-') ? 1 : 0;
    // A lone "-" has no digits and is refused.
    if (start == text.size())
        return false;
    for (int i = start; i < text.size(); ++i)
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    return true;
}

QString LikeContains(const QString &column, const QString &text)
{
    // A backslash is escaped too: on a server LIKE always escapes with it.
    if (!text.contains(QLatin1Char('%')) && !text.contains(QLatin1Char('_')) && !text.contains(QLatin1Char('\\')))
        return column + QStringLiteral(" like ") + ContainsPattern(text);
    QString literal = text;
    // Backslashes are doubled first; otherwise the ones added before '%' and '_' would be doubled
    // too. For example "a%b" becomes 'a\%b', giving like '%a\%b%' escape '\'.
    literal.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    literal.replace(QLatin1Char('%'), QLatin1String("\\%"));
    literal.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return column + QStringLiteral(" like ") + ContainsPattern(literal) + QStringLiteral(" escape '\\'");
}
