#include "common/text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unicode/locid.h>

namespace corvane {

namespace {

// Decodes one code point at `i`; ill-formed input gives U+FFFD and advances past its maximal
// subpart.
UChar32 next_code_point(std::string_view s, std::size_t& i) {
  UChar32 c;
  auto length = static_cast<int32_t>(s.size());
  auto pos = static_cast<int32_t>(i);
  U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(s.data()), pos, length, c);
  i = static_cast<std::size_t>(pos);
  return c;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    UChar32 c;
    auto length = static_cast<int32_t>(bytes.size());
    auto pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), pos, length, c);
    if (c < 0) return false;
    i = static_cast<std::size_t>(pos);
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t start = i;
    UChar32 c = next_code_point(bytes, i);
    if (c == 0xFFFD && !(i - start == 3 && static_cast<unsigned char>(bytes[start]) == 0xEF)) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

bool is_unicode_whitespace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string_view trim_unicode_whitespace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_unicode_whitespace(static_cast<char32_t>(next_code_point(s, next)))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    auto pos = static_cast<int32_t>(end);
    UChar32 c;
    U8_PREV_OR_FFFD(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(begin), pos, c);
    if (!is_unicode_whitespace(static_cast<char32_t>(c))) break;
    end = static_cast<std::size_t>(pos);
  }
  return s.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t piece = std::string_view::npos;
  while (i < s.size()) {
    std::size_t start = i;
    bool white = is_unicode_whitespace(static_cast<char32_t>(next_code_point(s, i)));
    if (white) {
      if (piece != std::string_view::npos) out.push_back(s.substr(piece, start - piece));
      piece = std::string_view::npos;
    } else if (piece == std::string_view::npos) {
      piece = start;
    }
  }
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
    if (nl != std::string_view::npos && line_end > start && s[line_end - 1] == '\r') --line_end;
    out.push_back(s.substr(start, line_end - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string to_lower_unicode(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool parse_decimal(std::string_view s, unsigned long long max, unsigned long long& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  unsigned long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    unsigned d = static_cast<unsigned>(c - '0');
    if (n > (max - d) / 10) return false;
    n = n * 10 + d;
  }
  out = n;
  return true;
}

}  // namespace corvane
