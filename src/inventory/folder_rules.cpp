#include "inventory/folder_rules.h"

#include <algorithm>

#include "common/text.h"

namespace corvane {

std::string normalize_folder(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\\' || text[end - 1] == '/')) --end;
  text = text.substr(0, end);
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    // For ASCII text full lower-casing changes A to Z only.
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  if (!is_valid_utf8(text)) return to_lower_unicode(decode_utf8_lossy(text));
  return to_lower_unicode(text);
}

bool folder_matches_normalized_key(std::string_view folder, std::string_view normalized_key, char separator) {
  if (normalized_key.empty()) return false;
  if (folder.size() == normalized_key.size()) return folder == normalized_key;
  return folder.size() > normalized_key.size() && folder[normalized_key.size()] == separator &&
         folder.starts_with(normalized_key);
}

bool command_contains_normalized_key(std::string_view command, std::string_view normalized_key) {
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
