// Build step for systems without ICU at run time: writes a C++ source with the Unicode data the
// text helpers need, taken from the build machine's ICU, so that both builds case and trim alike.
//
//   corvane_unicode_tables <file.cpp>
//
// The source defines, in namespace corvane::unicode_data (see src/platform/windows/unicode_data.h):
// the White_Space, Cased and Case_Ignorable code points as sorted ranges, each code point's full
// lower-case mapping (root locale, context-free) where it differs from the code point itself, and
// the upper halves of the single-byte charsets that Windows has no code page for (ISO-8859-10 and
// ISO-8859-14) or whose code page cannot tell a private-use character from an unmapped byte
// (macintosh, whose 0xF0 is U+F8FF), as ICU's converters read them. The one context-dependent mapping of the root
// locale, the final sigma, is left to the caller.

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr UChar32 kLast = 0x10FFFF;

void write_ranges(std::ostream& out, const char* name, UProperty property) {
  out << "const CodePointRange " << name << "[] = {\n";
  std::size_t count = 0;
  for (UChar32 c = 0; c <= kLast; ++c) {
    if (!u_hasBinaryProperty(c, property)) continue;
    UChar32 end = c;
    while (end < kLast && u_hasBinaryProperty(end + 1, property)) ++end;
    char line[64];
    std::snprintf(line, sizeof line, "    {0x%X, 0x%X},\n", static_cast<unsigned>(c), static_cast<unsigned>(end));
    out << line;
    ++count;
    c = end;
  }
  out << "};\nconst std::size_t " << name << "Count = " << count << ";\n\n";
}

std::string utf8_escaped(const std::u16string& units) {
  std::string bytes;
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &length, reinterpret_cast<const UChar*>(units.data()),
              static_cast<int32_t>(units.size()), &error);
  error = U_ZERO_ERROR;
  bytes.resize(static_cast<std::size_t>(length));
  u_strToUTF8(bytes.data(), length, nullptr, reinterpret_cast<const UChar*>(units.data()),
              static_cast<int32_t>(units.size()), &error);
  if (U_FAILURE(error)) throw std::runtime_error("cannot write UTF-8");
  std::string out;
  for (unsigned char b : bytes) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", b);
    out += escape;
  }
  return out;
}

void write_lower(std::ostream& out) {
  out << "const LowerMapping kLowerMappings[] = {\n";
  std::size_t count = 0;
  for (UChar32 c = 0; c <= kLast; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, c);
    UChar lower[16];
    UErrorCode error = U_ZERO_ERROR;
    int32_t lower_length = u_strToLower(lower, 16, source, length, "", &error);
    if (U_FAILURE(error)) throw std::runtime_error("u_strToLower failed");
    if (lower_length == length && u_strncmp(lower, source, length) == 0) continue;
    std::u16string units(reinterpret_cast<const char16_t*>(lower), static_cast<std::size_t>(lower_length));
    char head[32];
    std::snprintf(head, sizeof head, "    {0x%X, \"", static_cast<unsigned>(c));
    out << head << utf8_escaped(units) << "\"},\n";
    ++count;
  }
  out << "};\nconst std::size_t kLowerMappingsCount = " << count << ";\n\n";
}

// Bytes 0x80 to 0xFF of `encoding` as ICU decodes each one alone; U+FFFD where it maps nothing.
void write_single_byte(std::ostream& out, const char* encoding) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(encoding, &error);
  if (U_FAILURE(error) || converter == nullptr) throw std::runtime_error(std::string("no ICU converter for ") + encoding);
  out << "    {\"" << encoding << "\",\n     {";
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char in = static_cast<char>(byte);
    UChar units[4];
    error = U_ZERO_ERROR;
    ucnv_reset(converter);
    const int32_t length = ucnv_toUChars(converter, units, 4, &in, 1, &error);
    UChar32 c = 0xFFFD;
    if (U_SUCCESS(error) && length == 1 && units[0] != 0x1A && units[0] != 0xFFFD) c = units[0];
    char entry[16];
    std::snprintf(entry, sizeof entry, "0x%04X,", static_cast<unsigned>(c));
    out << entry << ((byte - 0x80) % 12 == 11 ? "\n      " : " ");
  }
  out << "}},\n";
  ucnv_close(converter);
}

void write_single_byte_charsets(std::ostream& out) {
  out << "const SingleByteCharset kSingleByteCharsets[] = {\n";
  write_single_byte(out, "iso-8859-10");
  write_single_byte(out, "iso-8859-14");
  write_single_byte(out, "macintosh");
  out << "};\nconst std::size_t kSingleByteCharsetsCount = 3;\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: corvane_unicode_tables <file.cpp>\n";
    return 2;
  }
  try {
    std::ostringstream out;
    out << "// Generated at build time by corvane_unicode_tables from ICU " << U_ICU_VERSION
        << " (Unicode " << U_UNICODE_VERSION << "). Do not edit.\n\n"
        << "#include \"platform/windows/unicode_data.h\"\n\n"
        << "namespace corvane::unicode_data {\n\n";
    write_ranges(out, "kWhiteSpace", UCHAR_WHITE_SPACE);
    write_ranges(out, "kCased", UCHAR_CASED);
    write_ranges(out, "kCaseIgnorable", UCHAR_CASE_IGNORABLE);
    write_lower(out);
    write_single_byte_charsets(out);
    out << "}  // namespace corvane::unicode_data\n";
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
      std::cerr << "corvane_unicode_tables: cannot write " << argv[1] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "corvane_unicode_tables: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
