#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small UTF-8 helpers for the core, which links no Unicode library.
namespace Unicode {

// Decodes UTF-8; nothing when the bytes are not well-formed UTF-8.
std::optional<std::u32string> decode(std::string_view utf8);
std::string encode(std::u32string_view text);
std::string encode(char32_t c);

bool isValidUtf8(std::string_view bytes);

// The white-space-and-newline set: Zs, the line and paragraph separators and the C0/C1 breaks.
bool isWhitespaceOrNewline(char32_t c);
// General categories Cc and Cf.
bool isControlOrFormat(char32_t c);
// Han, kana, Hangul and the CJK punctuation and full-width forms that sit between them.
bool isCJK(char32_t c);

// Removes white space and newlines from both ends; inner ones stay.
std::string trimmed(std::string_view utf8);
// Simple (one-to-one) Unicode upper-casing; bytes that are not UTF-8 are returned unchanged.
std::string uppercased(std::string_view utf8);
// A to Z lower-cased, every other byte unchanged. Enough to find ASCII words: no other character
// lower-cases into an ASCII letter.
std::string asciiLowercased(std::string_view text);

} // namespace Unicode
