/*
 * Normalises folder texts for comparison. It drops every trailing slash and backslash and
 * lower-cases the rest. ASCII text is lower-cased byte by byte where it lands in the output. Other
 * text goes through Unicode lower-casing, after lossy decoding when it is not valid UTF-8. The
 * match helpers compare a caller-normalised folder or command line with a key: the folder must
 * equal the key or go on with the separator right after it, and the command must contain the key
 * anywhere. The plain-key forms normalise the key on every call, so a caller testing one key many
 * times can normalise it once and use the normalized_key forms.
 */
#include "inventory/folder_rules.h"

#include <algorithm>

#include "common/text.h"

namespace corvane {

namespace {

// `text` without every "\\" and "/" at its end.
std::string_view without_trailing_separators(std::string_view text) {
  // Walks back over separators only: "src//" stops at 3 and gives "src", and "//" gives an empty
  // view.
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\\' || text[end - 1] == '/')) --end;
  return text.substr(0, end);
}

bool is_ascii(std::string_view text) {
  // The cast keeps bytes of 0x80 and above from reading as negative where char is signed, which
  // would pass the test.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

void append_normalized_folder(std::string& out, std::string_view text) {
  text = without_trailing_separators(text);
  if (is_ascii(text)) {
    // For ASCII text full lower-casing changes A to Z only.
    const std::size_t start = out.size();
    out += text;
    std::transform(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), out.begin() + static_cast<std::ptrdiff_t>(start),
                   [](char c) { return ascii_lower(c); });
    return;
  }
  // Invalid UTF-8 is first made valid by replacement, then lower-cased.
  out += is_valid_utf8(text) ? to_lower_unicode(text) : to_lower_unicode(decode_utf8_lossy(text));
}

std::string normalize_folder(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_normalized_folder(out, text);
  return out;
}

bool normalized_folder_equals(std::string_view text, std::string_view normalized) {
  text = without_trailing_separators(text);
  // Unicode lower-casing can change the byte length, so non-ASCII text builds the normalised text
  // in full.
  if (!is_ascii(text)) return normalize_folder(text) == normalized;
  // `normalized` is compared as given: "Src/" becomes "Src", size 3, and matches "src" but not
  // "SRC".
  return text.size() == normalized.size() &&
         std::equal(text.begin(), text.end(), normalized.begin(), [](char a, char b) { return ascii_lower(a) == b; });
}

bool folder_matches_normalized_key(std::string_view folder, std::string_view normalized_key, char separator) {
  // An empty normalised key never matches any folder.
  if (normalized_key.empty()) return false;
  if (folder.size() == normalized_key.size()) return folder == normalized_key;
  // Testing the byte at the key's length first rejects "/a/bc" for key "/a/b" before the prefix
  // compare, while "/a/b/c" passes.
  return folder.size() > normalized_key.size() && folder[normalized_key.size()] == separator &&
         folder.starts_with(normalized_key);
}

bool command_contains_normalized_key(std::string_view command, std::string_view normalized_key) {
  // Without this check, find would report an empty key as found at position 0 in every command.
  if (normalized_key.empty()) return false;
  return command.find(normalized_key) != std::string_view::npos;
}

bool folder_matches_key(std::string_view folder, std::string_view key, char separator) {
  return folder_matches_normalized_key(folder, normalize_folder(key), separator);
}

bool command_contains_key(std::string_view command, std::string_view key) {
  return command_contains_normalized_key(command, normalize_folder(key));
}

}  // namespace corvane
