/*
 * Decodes UTF-8 one code point at a time through next_code_point, and the validation, lossy
 * repair, code-point conversion, trimming and splitting here all build on it. Decoding keeps to
 * the well-formed byte ranges of UTF-8, so overlong forms, surrogates and values above U+10FFFF
 * count as ill-formed and come out as U+FFFD. The trim and split helpers call the two-argument
 * form, which drops the well-formed flag, so they depend on their input already being valid. Line
 * splitting, strict decimal reading and ASCII lower-casing work on bytes alone.
 */
#include "common/text.h"

#include <cstdint>
#include <cstring>

namespace corvane {

namespace {

// The code point at `i`, advancing `i` past it; an ill-formed sequence gives U+FFFD and advances
// past its maximal subpart (the longest start of a well-formed sequence, at least one byte).
char32_t next_code_point(std::string_view s, std::size_t& i, bool& well_formed) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(s[at]); };
  const unsigned char lead = byte(i);
  well_formed = true;
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  // Later continuation bytes always take 0x80-0xBF. Lead E0 raises this floor to 0xA0 and F0
  // raises it to 0x90, so that overlong three- and four-byte forms fail on their second byte.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  char32_t c = 0;
  // Leads 0x80-0xC1 and 0xF5-0xFF match no branch and leave length at 0. The loop then does not
  // run, and that one byte becomes a U+FFFD.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  }
  std::size_t at = i + 1;
  // Example: "\xE2\x82" at the end of `s`. 0x82 is in range, but the third byte is past the end,
  // so `at` stops at i+2 and both bytes become a single U+FFFD, their maximal subpart.
  for (std::size_t k = 1; k < length; ++k, ++at) {
    const bool in_range = at < s.size() && (k == 1 ? byte(at) >= low && byte(at) <= high
                                                   : byte(at) >= 0x80 && byte(at) <= 0xBF);
    if (!in_range) {
      length = 0;
      break;
    }
    c = (c << 6) | (byte(at) & 0x3F);
  }
  if (length == 0) {
    well_formed = false;
    // `at` is the byte that broke the sequence, so it is read again as a new lead and not
    // swallowed into the replacement.
    i = at;
    return 0xFFFD;
  }
  i = at;
  return c;
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
  bool well_formed = true;
  return next_code_point(s, i, well_formed);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  bool well_formed = true;
  // The loop stops at the first ill-formed sequence, because well_formed then stays false.
  while (i < bytes.size() && well_formed) {
    // ASCII runs need no decoding: 32 bytes at a time.
    if (bytes.size() - i >= 32) {
      std::uint64_t words[4];
      // memcpy reads the 32 bytes without any alignment need. OR-ing the four words and masking
      // each byte's high bit tests all 32 bytes at once for a byte of 0x80 or more. A block with
      // such a byte decodes one code point, and the fast test is then tried again from there.
      std::memcpy(words, bytes.data() + i, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) == 0) {
        i += 32;
        continue;
      }
    }
    next_code_point(bytes, i, well_formed);
  }
  return well_formed;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  // Valid input is copied whole, with no rebuild one code point at a time.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // An ill-formed byte can grow into the three bytes of U+FFFD, so the output may outgrow the
  // input.
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t start = i;
    bool well_formed = true;
    next_code_point(bytes, i, well_formed);
    if (well_formed) {
      // A well-formed sequence is copied as its own bytes, not re-encoded.
      out.append(bytes.substr(start, i - start));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::u32string to_code_points(std::string_view s) {
  std::u32string out;
  // One code point per byte is the most there can be.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) out.push_back(next_code_point(s, i));
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Example: U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | 0x29 = 0xA9, that is C3 A9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_unicode_whitespace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_unicode_whitespace(next_code_point(s, next))) break;
    begin = next;
  }
  // When the first loop consumed the whole string, begin equals s.size(), this loop does not run,
  // and the result is empty.
  std::size_t end = s.size();
  while (end > begin) {
    // Back to the lead byte of the last code point (`s` is valid UTF-8).
    std::size_t pos = end - 1;
    while (pos > begin && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
    std::size_t next = pos;
    if (!is_unicode_whitespace(next_code_point(s, next))) break;
    end = pos;
  }
  return s.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // npos marks that no piece is open. A piece opens at the first code point that is not white
  // space and closes at the next white one.
  std::size_t piece = std::string_view::npos;
  while (i < s.size()) {
    std::size_t start = i;
    bool white = is_unicode_whitespace(next_code_point(s, i));
    if (white) {
      if (piece != std::string_view::npos) out.push_back(s.substr(piece, start - piece));
      piece = std::string_view::npos;
    } else if (piece == std::string_view::npos) {
      piece = start;
    }
  }
  // A piece still open at the end runs to the end of `s`.
  if (piece != std::string_view::npos) out.push_back(s.substr(piece));
  return out;
}

std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? s.size() : nl;
    std::size_t line_end = end;
    // The `line_end > start` guard keeps an empty line from testing the byte before it, which for
    // a "\n" at position 0 would be s[-1]. Example: "a\r\nb" gives "a" and "b", and "\r\n" gives
    // one empty line.
    if (nl != std::string_view::npos && line_end > start && s[line_end - 1] == '\r') --line_end;
    out.push_back(s.substr(start, line_end - start));
    if (nl == std::string_view::npos) break;
    // After a final "\n", start equals s.size(), so the loop ends without adding an empty last
    // line.
    start = nl + 1;
  }
  return out;
}

bool parse_decimal(std::string_view s, unsigned long long max, unsigned long long& out) {
  // A lone "+" leaves an empty text, which is refused just like an empty input.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  unsigned long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    unsigned d = static_cast<unsigned>(c - '0');
    // The check runs before multiplying, because n * 10 + d fits in max only when n <= (max - d) /
    // 10. With max 65535 and n 6553, d 5 gives 65530 / 10 = 6553 and is accepted as 65535. d 6
    // gives 65529 / 10 = 6552 and is refused.
    if (n > (max - d) / 10) return false;
    n = n * 10 + d;
  }
  out = n;
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // The bytes of multi-byte UTF-8 are all 0x80 or more, so they pass through unchanged.
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace corvane
