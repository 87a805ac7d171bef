/*
 * Folds text so that full-width forms, the ideographic space and letter case compare equal, and
 * installs a LIKE that compares folded characters. FoldText folds a QString one code point at a
 * time. The LIKE function compiles its pattern once into tokens, caches them on the statement, and
 * folds each value into a char32_t buffer. A "%text%" pattern is matched by a plain substring
 * search; any other pattern goes to a backtracking matcher for '%' and '_'.
 */
#include "TextFold.h"

#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

QString FoldText(const QString &text)
{
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        // A valid pair is joined so FoldChar sees the whole character; an unpaired half goes to
        // FoldChar unchanged.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const char32_t f = FoldChar(c);
        // A folded character may lie outside the BMP, so it is split back into a pair.
        if (QChar::requiresSurrogates(f)) {
            folded.append(QChar(QChar::highSurrogate(f)));
            folded.append(QChar(QChar::lowSurrogate(f)));
        } else {
            folded.append(QChar(char16_t(f)));
        }
    }
    return folded;
}

namespace {

// One character as SQLite reads UTF-8: a stray continuation byte or a short
// sequence stands for itself rather than stopping the comparison.
inline char32_t readUtf8(const unsigned char *&p, const unsigned char *end)
{
    char32_t c = *p++;
    // Below 0xC0 covers ASCII and stray continuation bytes (0x80–0xBF), which return as
    // themselves.
    if (c < 0xC0)
        return c;
    // The lead byte sets how many continuation bytes follow and its payload mask. For E4 B8 AD:
    // more=2, c=0x04, then 0x04<<6|0x38=0x138, 0x138<<6|0x2D=0x4E2D.
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    c &= more == 3 ? 0x07 : more == 2 ? 0x0F : 0x1F;
    // Stops at the end or at a byte that is not a continuation, keeping the partial value.
    while (more-- > 0 && p < end && (*p & 0xC0) == 0x80)
        c = (c << 6) | (*p++ & 0x3F);
    return c;
}

struct Token {
    enum Kind : unsigned char { Literal, One, Any } kind;
    char32_t c;
};

struct Pattern {
    char32_t escape = 0;
    bool hasEscape = false;
    bool neverMatches = false; // an ESCAPE character with nothing after it
    std::vector<Token> tokens;
    std::u32string contains; // the text of a "%text%" pattern, else empty
};

Pattern *compile(const unsigned char *text, int bytes, bool hasEscape, char32_t escape)
{
    auto *pattern = new Pattern;
    pattern->hasEscape = hasEscape;
    pattern->escape = escape;
    const unsigned char *p = text, *end = text + bytes;
    while (p < end) {
        const char32_t c = readUtf8(p, end);
        // The character after the escape is a folded literal, even when it is '%' or '_'.
        if (hasEscape && c == escape) {
            if (p >= end) {
                pattern->neverMatches = true;
                break;
            }
            pattern->tokens.push_back({Token::Literal, FoldChar(readUtf8(p, end))});
        } else if (c == '%') {
            // Runs of '%' collapse into one Any token, so "a%%b" compiles the same as "a%b".
            if (pattern->tokens.empty() || pattern->tokens.back().kind != Token::Any)
                pattern->tokens.push_back({Token::Any, 0});
        } else if (c == '_') {
            pattern->tokens.push_back({Token::One, 0});
        } else {
            pattern->tokens.push_back({Token::Literal, FoldChar(c)});
        }
    }
    const auto &t = pattern->tokens;
    // Only patterns whose middle tokens are all literals qualify. "%ab%" gives Any,a,b,Any, and
    // middle "ab" has length 4−2. In "%a_b%" the loop stops at '_', so contains stays empty. With
    // at least three tokens, contains is never empty when it is set.
    if (t.size() >= 3 && t.front().kind == Token::Any && t.back().kind == Token::Any) {
        std::u32string middle;
        for (size_t i = 1; i + 1 < t.size() && t[i].kind == Token::Literal; ++i)
            middle += t[i].c;
        if (middle.size() == t.size() - 2)
            pattern->contains = middle;
    }
    return pattern;
}

// '%' and '_' against the folded characters of a value; on a mismatch after a
// '%' it retries one character further, which finds every match these two
// wildcards can make.
bool matchesTokens(const std::vector<Token> &tokens, const char32_t *s, size_t n)
{
    const size_t none = size_t(-1);
    // starToken is the last '%' seen; starAt is the value position where its stretch currently
    // ends.
    size_t t = 0, i = 0, starToken = none, starAt = 0;
    const size_t count = tokens.size();
    while (i < n) {
        if (t < count && tokens[t].kind == Token::Any) {
            starToken = t++;
            starAt = i;
            continue;
        }
        if (t < count && (tokens[t].kind == Token::One || tokens[t].c == s[i])) {
            ++t;
            ++i;
            continue;
        }
        if (starToken == none)
            return false;
        // The last '%' takes in one more character and matching resumes after it. For [Any,'b'] on
        // "ab", 'b' fails on 'a', so the retry starts at i=1 and matches.
        t = starToken + 1;
        i = ++starAt;
    }
    // A trailing '%' matches nothing, so it is skipped.
    while (t < count && tokens[t].kind == Token::Any)
        ++t;
    return t == count;
}

// "%text%", the searches' pattern, is a plain search for the text.
bool matches(const Pattern &pattern, const char32_t *s, size_t n)
{
    if (!pattern.contains.empty()) {
        const std::u32string &needle = pattern.contains;
        const size_t k = needle.size();
        if (k > n)
            return false;
        const char32_t first = needle[0];
        for (size_t i = 0; i + k <= n; ++i)
            if (s[i] == first && std::char_traits<char32_t>::compare(s + i + 1, needle.data() + 1, k - 1) == 0)
                return true;
        return false;
    }
    return matchesTokens(pattern.tokens, s, n);
}

void destroyPattern(void *p)
{
    delete static_cast<Pattern *>(p);
}

void foldingLike(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    const unsigned char *patternText = sqlite3_value_text(argv[0]);
    const unsigned char *valueText = sqlite3_value_text(argv[1]);
    // A NULL argument gives no text; returning without a result makes the call NULL.
    if (!patternText || !valueText)
        return; // NULL, as LIKE gives
    const int patternBytes = sqlite3_value_bytes(argv[0]);
    bool hasEscape = false;
    char32_t escape = 0;
    if (argc == 3) {
        const unsigned char *e = sqlite3_value_text(argv[2]);
        if (!e)
            return;
        const int bytes = sqlite3_value_bytes(argv[2]);
        const unsigned char *p = e, *end = e + bytes;
        escape = bytes > 0 ? readUtf8(p, end) : 0;
        // The escape must be exactly one UTF-8 character; empty text or extra bytes give the
        // error.
        if (bytes == 0 || p != end) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        hasEscape = true;
    }

    // The pattern is the same on every row: compiled once per statement.
    std::unique_ptr<Pattern> uncached;
    auto *pattern = static_cast<Pattern *>(sqlite3_get_auxdata(ctx, 0));
    // A cached pattern is reused only if it was compiled with the same escape.
    if (!pattern || pattern->hasEscape != hasEscape || pattern->escape != escape) {
        if (patternBytes > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
            sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
            return;
        }
        // SQLite owns the pattern once it is handed over and may free it at once, so the pointer
        // is read back instead of reused.
        sqlite3_set_auxdata(ctx, 0, compile(patternText, patternBytes, hasEscape, escape), destroyPattern);
        pattern = static_cast<Pattern *>(sqlite3_get_auxdata(ctx, 0));
        if (!pattern) { // SQLite could not keep it (and has released it)
            uncached.reset(compile(patternText, patternBytes, hasEscape, escape));
            pattern = uncached.get();
        }
    }
    if (pattern->neverMatches) {
        sqlite3_result_int(ctx, 0);
        return;
    }

    // The value's characters, folded; most values fit on the stack.
    const int valueBytes = sqlite3_value_bytes(argv[1]);
    char32_t local[256];
    std::unique_ptr<char32_t[]> heap;
    char32_t *folded = local;
    // Each byte yields at most one code point, so valueBytes entries are enough; a 300-byte value
    // gets a heap buffer of 300.
    if (valueBytes > 256) {
        heap.reset(new char32_t[size_t(valueBytes)]);
        folded = heap.get();
    }
    size_t n = 0;
    for (const unsigned char *p = valueText, *end = valueText + valueBytes; p < end;) {
        // ASCII takes the same path as FoldChar's first branch, without the call.
        if (*p < 0x80) {
            const unsigned char c = *p++;
            folded[n++] = c >= 'A' && c <= 'Z' ? c + 32 : c;
        } else {
            folded[n++] = FoldChar(readUtf8(p, end));
        }
    }
    sqlite3_result_int(ctx, matches(*pattern, folded, n) ? 1 : 0);
}

} // namespace

int RegisterFoldingLike(sqlite3 *handle)
{
    // One function serves both arities; foldingLike tells them apart by argc.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_function_v2(handle, "like", 2, flags, nullptr, foldingLike, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(handle, "like", 3, flags, nullptr, foldingLike, nullptr, nullptr, nullptr);
    return rc;
}
