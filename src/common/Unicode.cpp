/*
 * Converts between UTF-8 and code points and builds trimming, upper-casing and character classes
 * on that. The text functions decode the whole input first, work on code points and encode the
 * result, so a multi-byte character is never cut. Input that does not decode takes a separate path
 * in each of them instead of being repaired. Nothing here keeps state except the locale used for
 * upper-casing, which is made once.
 */
#include "common/Unicode.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace Unicode {

// The lead byte gives the length and the top bits, and each following byte adds six more. E3 81 82
// starts with cp = 3, becomes 0xC1 after 81 and 0x3042 after 82. One bad sequence discards the
// whole result; empty input gives an empty string, not nothing.
std::optional<std::u32string> decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int len;
        char32_t cp;
        char32_t min;
        if ((b0 & 0xE0) == 0xC0) {
            len = 2, cp = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3, cp = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4, cp = b0 & 0x07, min = 0x10000;
        } else {
            return std::nullopt;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end never
        // reads past the view.
        if (i + len > s.size())
            return std::nullopt;
        for (int k = 1; k < len; ++k) {
            auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (b & 0x3F);
        }
        // min refuses overlong forms: C0 80 would decode to 0, below the 0x80 a two-byte sequence
        // must reach. Surrogates and values above 0x10FFFF are no characters in UTF-8 either.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        out.push_back(cp);
        i += len;
    }
    return out;
}

// The reverse of decode(): 0x3042 becomes E3 81 82. The range is not checked here, so the caller
// must pass a valid code point, as decode() returns.
std::string encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

std::string encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        out += encode(c);
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    return decode(bytes).has_value();
}

bool isWhitespaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Tab and the line breaks are in this set and in isWhitespaceOrNewline() too, so a caller that
// wants to keep them has to test for white space first.
bool isControlOrFormat(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true; // Cc
    return c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F ||
           c == 0x8E2 || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || c == 0xE0001 ||
           (c >= 0xE0020 && c <= 0xE007F);
}

// Goes by whole blocks, so unassigned code points inside them count as well.
bool isCJK(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || // Hangul Jamo
           (c >= 0x2E80 && c <= 0x2FDF) || // radicals
           (c >= 0x3000 && c <= 0x303F) || // CJK symbols and punctuation
           (c >= 0x3040 && c <= 0x30FF) || // hiragana, katakana
           (c >= 0x3100 && c <= 0x31FF) || // bopomofo, kana extensions
           (c >= 0x3200 && c <= 0x4DBF) || // enclosed, compatibility, extension A
           (c >= 0x4E00 && c <= 0x9FFF) || // unified ideographs
           (c >= 0xA960 && c <= 0xA97F) || // Hangul Jamo extended A
           (c >= 0xAC00 && c <= 0xD7FF) || // Hangul syllables
           (c >= 0xF900 && c <= 0xFAFF) || // compatibility ideographs
           (c >= 0xFE30 && c <= 0xFE4F) || // compatibility forms
           (c >= 0xFF00 && c <= 0xFFEF) || // half- and full-width forms
           (c >= 0x20000 && c <= 0x3FFFF); // supplementary ideographs
}

std::string trimmed(std::string_view utf8) {
    auto decoded = decode(utf8);
    if (!decoded) {
        // Not UTF-8: trim ASCII white space only, never touch the other bytes.
        size_t b = 0, e = utf8.size();
        // The test against 0x80 matters because single bytes are passed as code points here: 0x85
        // and 0xA0 would otherwise count as white space and be cut off.
        while (b < e && isWhitespaceOrNewline(static_cast<unsigned char>(utf8[b])) &&
               static_cast<unsigned char>(utf8[b]) < 0x80)
            ++b;
        while (e > b && isWhitespaceOrNewline(static_cast<unsigned char>(utf8[e - 1])) &&
               static_cast<unsigned char>(utf8[e - 1]) < 0x80)
            --e;
        return std::string(utf8.substr(b, e - b));
    }
    const std::u32string& t = *decoded;
    size_t b = 0, e = t.size();
    while (b < e && isWhitespaceOrNewline(t[b]))
        ++b;
    while (e > b && isWhitespaceOrNewline(t[e - 1]))
        --e;
    // For text that is all white space b has reached e, and the result is empty.
    return encode(std::u32string_view(t).substr(b, e - b));
}

namespace {
// Made on first use and kept for the life of the process, so upper-casing does not depend on the
// locale the program runs in. Systems without C.UTF-8 fall back to the plain C locale.
locale_t utf8Locale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    }();
    return loc;
}
} // namespace

std::string uppercased(std::string_view utf8) {
    auto decoded = decode(utf8);
    if (!decoded)
        return std::string(utf8);
    std::u32string out;
    for (char32_t c : *decoded) {
        // towupper_l() maps one character to one, so this case is handled before it: "straße"
        // becomes "STRASSE", longer than the input in characters.
        if (c == U'ß') { // the one common expansion
            out += U"SS";
            continue;
        }
        out.push_back(static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8Locale())));
    }
    return encode(out);
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so they never fall in this
    // range.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace Unicode
