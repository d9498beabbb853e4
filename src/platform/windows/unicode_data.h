#pragma once
// Unicode data generated at build time from the build machine's ICU (tools/unicode_tables).

#include <cstddef>

namespace corvane::unicode_data {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// A code point's full lower-case mapping (root locale, without context), as UTF-8.
struct LowerMapping {
  char32_t code_point;
  const char* lower;
};

// Sorted, disjoint ranges.
extern const CodePointRange kWhiteSpace[];
extern const std::size_t kWhiteSpaceCount;
extern const CodePointRange kCased[];
extern const std::size_t kCasedCount;
extern const CodePointRange kCaseIgnorable[];
extern const std::size_t kCaseIgnorableCount;
// Sorted by code point; only code points whose mapping differs from themselves.
extern const LowerMapping kLowerMappings[];
extern const std::size_t kLowerMappingsCount;

// A single-byte charset that Windows' code pages do not decode as the standard does: bytes below
// 0x80 are ASCII, `high[b - 0x80]` is the code point of byte b (U+FFFD where the charset maps
// nothing).
struct SingleByteCharset {
  const char* encoding;  // the Encoding Standard's name, such as "iso-8859-10"
  char16_t high[128];
};

extern const SingleByteCharset kSingleByteCharsets[];
extern const std::size_t kSingleByteCharsetsCount;

}  // namespace corvane::unicode_data
