#pragma once
// The folder rules shared by the registry match and the protected list.

#include <string>
#include <string_view>

#include "platform/path_separator.h"

namespace corvane {

// Removes every "\" and "/" at the end (a text of them alone becomes empty) and lower-cases the
// rest with full Unicode lower-casing (the same for every locale). White space is kept.
std::string normalize_folder(std::string_view text);
// normalize_folder(text) appended to `out`.
void append_normalized_folder(std::string& out, std::string_view text);
// normalize_folder(text) == normalized, without building the normalised text when `text` is ASCII.
bool normalized_folder_equals(std::string_view text, std::string_view normalized);

// True when `folder` (already normalised by the caller) equals `key` normalised, or lies below
// it: begins with the normalised key followed by `separator`. A key that is empty after
// normalisation never matches.
bool folder_matches_key(std::string_view folder, std::string_view key,
                        char separator = platform::folder_separator());

// True when `key` normalised is not empty and occurs anywhere in `command` (already normalised
// by the caller) as the same run of bytes.
bool command_contains_key(std::string_view command, std::string_view key);

// The two rules above for a key the caller has normalised already.
bool folder_matches_normalized_key(std::string_view folder, std::string_view normalized_key, char separator);
bool command_contains_normalized_key(std::string_view command, std::string_view normalized_key);

}  // namespace corvane
