// Legacy encodings through the Windows code pages (MultiByteToWideChar), and through tables
// generated at build time from ICU for the two that have none (ISO-8859-10 and ISO-8859-14) and for
// macintosh, whose one private-use character (0xF0, U+F8FF) its code page cannot tell from an
// unmapped byte.

#include "platform/charset.h"

#include <windows.h>

#include <utility>

#include "common/text.h"
#include "platform/windows/unicode_data.h"
#include "platform/windows/wide.h"

namespace corvane::platform {

namespace {

// The code page of each encoding Windows decodes as the standard does; ISO-8859-10, ISO-8859-14
// and macintosh are the generated tables'.
constexpr std::pair<std::string_view, UINT> kCodePages[] = {
    {"ibm866", 866},           {"iso-8859-2", 28592},     {"iso-8859-3", 28593},     {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},     {"iso-8859-6", 28596},     {"iso-8859-7", 28597},     {"iso-8859-8", 28598},
    {"iso-8859-8-i", 28598},   {"iso-8859-13", 28603},    {"iso-8859-15", 28605},    {"koi8-r", 20866},
    {"koi8-u", 21866},         {"windows-874", 874},      {"windows-1250", 1250},    {"windows-1251", 1251},
    {"windows-1253", 1253},    {"windows-1254", 1254},    {"windows-1255", 1255},    {"windows-1256", 1256},
    {"windows-1257", 1257},    {"windows-1258", 1258},    {"x-mac-cyrillic", 10007}, {"gbk", 936},
    {"gb18030", 54936},        {"big5", 950},             {"euc-jp", 20932},         {"iso-2022-jp", 50220},
    {"shift_jis", 932},        {"euc-kr", 949},
};

// `length` bytes as UTF-16, or false when the code page finds them ill-formed.
bool convert_strict(UINT code_page, const char* bytes, int length, std::wstring& out) {
  const int units = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, length, nullptr, 0);
  if (units <= 0) return false;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(units));
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, length, out.data() + at, units);
  return true;
}

// A double-byte (or GB18030) text with ill-formed sequences, one character at a time: a sequence
// that does not decode becomes U+FFFD, and an ASCII byte after a lead byte is kept for itself, as
// the standard's decoders (and ICU's) do. Windows itself would put its default character there and
// swallow the ASCII byte.
std::wstring convert_by_character(UINT code_page, std::string_view bytes) {
  std::wstring out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    std::size_t length = 1;
    if (code_page == 54936 && i + 1 < bytes.size()) {
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      length = second >= 0x30 && second <= 0x39 ? 4 : 2;
    } else if (IsDBCSLeadByteEx(code_page, lead)) {
      length = 2;
    }
    if (i + length <= bytes.size() && convert_strict(code_page, bytes.data() + i, static_cast<int>(length), out)) {
      i += length;
      continue;
    }
    out += L'\xFFFD';
    // The lead byte goes; a following byte goes with it unless it is ASCII.
    i += length > 1 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) >= 0x80 ? 2 : 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> decode_charset(std::string_view bytes, std::string_view encoding) {
  for (std::size_t i = 0; i < unicode_data::kSingleByteCharsetsCount; ++i) {
    const auto& charset = unicode_data::kSingleByteCharsets[i];
    if (encoding != charset.encoding) continue;
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      append_utf8(out, b < 0x80 ? b : charset.high[b - 0x80]);
    }
    return out;
  }
  UINT code_page = 0;
  for (const auto& [name, page] : kCodePages) {
    if (name == encoding) code_page = page;
  }
  if (code_page == 0 || !IsValidCodePage(code_page)) return std::nullopt;
  if (bytes.empty()) return std::string();
  // One call takes at most an int's count of bytes; a body here is at most a few kilobytes.
  if (bytes.size() > 0x7FFFFFFF) return std::nullopt;
  const int length = static_cast<int>(bytes.size());
  CPINFO info{};
  if (!GetCPInfo(code_page, &info)) return std::nullopt;
  std::wstring text;
  const bool multi_byte = code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950 ||
                          code_page == 54936;
  if (multi_byte) {
    if (!convert_strict(code_page, bytes.data(), length, text)) text = convert_by_character(code_page, bytes);
  } else {
    const int units = MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
    if (units <= 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(code_page, 0, bytes.data(), length, text.data(), units);
  }
  // A single-byte code page puts a byte it does not map in the private use area; the standard,
  // and the Linux build, give U+FFFD.
  if (info.MaxCharSize == 1) {
    for (wchar_t& unit : text) {
      if (unit >= 0xE000 && unit <= 0xF8FF) unit = 0xFFFD;
    }
  }
  return to_utf8(text);
}

}  // namespace corvane::platform
