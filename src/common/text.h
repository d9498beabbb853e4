#pragma once
// Text helpers shared by the back end: lossy UTF-8 decoding, Unicode white space and full
// Unicode lower-casing (root locale: the result never depends on the user's locale). The Unicode
// data comes from ICU on Linux and from tables generated out of the build machine's ICU on
// Windows (src/platform/<os>/unicode.cpp); both give the same results.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 with each ill-formed sequence (its maximal subpart) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// The code points of `bytes`, each ill-formed sequence (its maximal subpart) as U+FFFD.
std::u32string to_code_points(std::string_view bytes);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t c);

// True for code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// `s` without Unicode white space at either end. `s` must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view s);

// The runs of `s` between runs of Unicode white space; no empty pieces. `s` must be valid UTF-8.
std::vector<std::string_view> split_unicode_whitespace(std::string_view s);

// Lines split at "\n", with one "\r" before each "\n" removed; a last line without "\n" counts,
// a final "\n" does not make an empty last line.
std::vector<std::string_view> split_lines(std::string_view s);

// `c` in lower case when it is one of the ASCII letters A-Z, else `c`.
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// `s` with the ASCII letters A-Z in lower case and every other byte as it is.
std::string ascii_lower(std::string_view s);

// Full Unicode lower-casing (default mapping, same for every locale, final sigma included).
// `s` must be valid UTF-8.
std::string to_lower_unicode(std::string_view s);

// Strict decimal reading: optional leading "+", then digits only, value at most `max`.
bool parse_decimal(std::string_view s, unsigned long long max, unsigned long long& out);

}  // namespace corvane
