#pragma once
// How the program compares what an operator types with what is stored:
// full-width letters, digits and signs (as a Chinese input method gives them)
// count as their half-width forms, and letter case is ignored in every
// script, not only in ASCII.  The same folding serves the searches (through
// LIKE, see RegisterFoldingLike) and the duplicate warning.

#include <QChar>
#include <QString>

struct sqlite3;

// One character folded: full-width forms to half-width, the ideographic
// space to a blank, letters to their case-folded (small) form.
inline char32_t FoldChar(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c >= 0x4E00 && c <= 0x9FFF) // the common ideographs: nothing to fold
        return c;
    if (c >= 0xFF01 && c <= 0xFF5E) {
        c -= 0xFEE0;
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    }
    if (c == 0x3000)
        return 0x20;
    if (c >= 0xFFE0 && c <= 0xFFE6) {
        static const char32_t signs[] = {0xA2, 0xA3, 0xAC, 0xAF, 0xA6, 0xA5, 0x20A9};
        return signs[c - 0xFFE0];
    }
    return QChar::toCaseFolded(c);
}

// A text with every character folded.
QString FoldText(const QString &text);

// Replaces LIKE on a connection (both forms, with and without ESCAPE) by one
// that compares folded characters.  '%' and '_' keep their meaning and the
// ESCAPE character its own; only the characters compared are folded.  Returns
// SQLite's result code.
int RegisterFoldingLike(sqlite3 *handle);
