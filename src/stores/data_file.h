#pragma once
// Reading the program's own JSON data files (the protected list and the kill history): the steps
// both stores share before their own record reading.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/json_read.h"
#include "common/result.h"

namespace corvane {

// What reading one data file found.
struct DataFileText {
  // The file is missing, or its text is empty or Unicode white space only: an empty store.
  bool empty = false;
  // The file exists but cannot be read, or its bytes are not valid UTF-8.
  std::optional<std::string> error;
  // The file's text when neither of the above.
  std::string text;
};

DataFileText read_data_file(const std::filesystem::path& path);

// Parses the whole text as one JSON value. Unlike json::parse, a leading byte-order mark is not
// skipped: a text that begins with one does not parse.
Result<json::Value> parse_data_text(std::string_view text);

// Parses `text` and reads it with `read`; failures end with " at line L column C".
template <class F>
auto read_data_text(std::string_view text, F read) -> Result<decltype(read(std::declval<const json::Value&>()))> {
  auto parsed = parse_data_text(text);
  if (!parsed) return make_error(parsed.error());
  try {
    return read(parsed.value());
  } catch (const json::ReadFailure& failure) {
    return make_error(failure.message + json::position_suffix(text, failure.offset));
  }
}

}  // namespace corvane
