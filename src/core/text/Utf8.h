#pragma once
// Walking the code points of UTF-8 text held as bytes (the lists' cells).

#include <string_view>

// Calls fn(code point) for each character of `s`.  A malformed byte stands
// for itself, as the code point of its value, so nothing is skipped.
template <class Fn>
void ForEachCodePoint(std::string_view s, Fn fn)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = (c & 0x1F) << 6 | (s[i + 1] & 0x3F);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
            n = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            cp = (c & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
            n = 4;
        } else {
            cp = c;
            n = 1;
        }
        i += n;
        fn(cp);
    }
}
