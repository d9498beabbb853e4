#pragma once
// Reading the program's own JSON data files (the protected list and the kill history): the steps
// both stores share before parsing (json::read_text, which refuses a byte-order mark).

#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace corvane
