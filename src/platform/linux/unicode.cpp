// The Unicode data of the text helpers, from ICU.

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "common/text.h"

namespace corvane {

bool is_unicode_whitespace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

namespace {

// ICU holds a text in at most 2^31-1 UTF-16 units, so longer texts are lower-cased in pieces
// (a UTF-8 byte never gives more than one UTF-16 unit, and lower-casing at most doubles them).
// Pieces are normally about kLowerPiece bytes, which also bounds the memory ICU takes at once.
constexpr std::size_t kLowerPiece = std::size_t{1} << 16;
constexpr std::size_t kMaxLowerPiece = std::size_t{1} << 29;

std::string lower_piece(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// True after an ASCII character that is neither cased nor case-ignorable: the context that
// lower-casing looks at (final sigma) never reaches across it, so a piece may end there.
bool ends_context(char c) {
  auto b = static_cast<unsigned char>(c);
  return b < 0x80 && !u_hasBinaryProperty(b, UCHAR_CASED) && !u_hasBinaryProperty(b, UCHAR_CASE_IGNORABLE);
}

// Where the piece that starts at `begin` ends: after a character that ends the context, between
// half and all of kLowerPiece bytes on, else the first one further on; only a run of more than
// kMaxLowerPiece bytes without one is cut at a code point's first byte.
std::size_t lower_piece_end(std::string_view s, std::size_t begin) {
  const std::size_t rest = s.size() - begin;
  if (rest <= kLowerPiece) return s.size();
  for (std::size_t end = begin + kLowerPiece; end > begin + kLowerPiece / 2; --end) {
    if (ends_context(s[end - 1])) return end;
  }
  const std::size_t far = begin + std::min(rest, kMaxLowerPiece);
  for (std::size_t end = begin + kLowerPiece + 1; end <= far; ++end) {
    if (ends_context(s[end - 1])) return end;
  }
  std::size_t end = far;
  while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

std::string to_lower_unicode(std::string_view s) {
  if (s.size() <= kLowerPiece) return lower_piece(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t begin = 0; begin < s.size();) {
    std::size_t end = lower_piece_end(s, begin);
    out += lower_piece(s.substr(begin, end - begin));
    begin = end;
  }
  return out;
}

}  // namespace corvane
