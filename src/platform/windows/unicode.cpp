// The Unicode data of the text helpers, from tables generated out of the build machine's ICU (no
// ICU at run time on Windows). Lower-casing follows ICU's root locale: each code point's full
// mapping, and the final sigma by its context.

#include <algorithm>

#include "common/text.h"
#include "platform/windows/unicode_data.h"

namespace corvane {

namespace {

using unicode_data::CodePointRange;

bool in_ranges(const CodePointRange* ranges, std::size_t count, char32_t c) {
  const CodePointRange* end = ranges + count;
  const CodePointRange* it =
      std::upper_bound(ranges, end, c, [](char32_t value, const CodePointRange& r) { return value < r.first; });
  return it != ranges && c <= (it - 1)->last;
}

bool is_cased(char32_t c) { return in_ranges(unicode_data::kCased, unicode_data::kCasedCount, c); }
bool is_case_ignorable(char32_t c) {
  return in_ranges(unicode_data::kCaseIgnorable, unicode_data::kCaseIgnorableCount, c);
}

// Whether a cased letter follows (step +1) or precedes (step -1) position `at`, across case-
// ignorable code points (an ignorable one counts as ignorable even when it is cased, as in ICU).
bool cased_letter_beside(const std::u32string& text, std::size_t at, int step) {
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(at) + step;
       i >= 0 && i < static_cast<std::ptrdiff_t>(text.size()); i += step) {
    char32_t c = text[static_cast<std::size_t>(i)];
    if (is_case_ignorable(c)) continue;
    return is_cased(c);
  }
  return false;
}

const char* lower_mapping(char32_t c) {
  const auto* begin = unicode_data::kLowerMappings;
  const auto* end = begin + unicode_data::kLowerMappingsCount;
  const auto* it = std::lower_bound(begin, end, c, [](const unicode_data::LowerMapping& m, char32_t value) {
    return m.code_point < value;
  });
  return it != end && it->code_point == c ? it->lower : nullptr;
}

}  // namespace

bool is_unicode_whitespace(char32_t c) {
  return in_ranges(unicode_data::kWhiteSpace, unicode_data::kWhiteSpaceCount, c);
}

std::string to_lower_unicode(std::string_view s) {
  const std::u32string text = to_code_points(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'\u03A3') {
      // Final sigma: after a cased letter and not before one.
      const bool final_form = cased_letter_beside(text, i, -1) && !cased_letter_beside(text, i, +1);
      out += final_form ? "\u03C2" : "\u03C3";
    } else if (const char* lower = lower_mapping(c)) {
      out += lower;
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace corvane
