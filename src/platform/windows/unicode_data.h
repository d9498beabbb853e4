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

}  // namespace corvane::unicode_data
