#pragma once
// Whole-file reading and replacement for the data files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace corvane {

// What reading a whole file found.
struct FileRead {
  bool missing = false;       // the file (or its folder) does not exist
  std::optional<std::string> error;  // the system's error text when it exists but cannot be read
  std::string bytes;          // the content when neither of the above
};

FileRead read_whole_file(const std::filesystem::path& path);

// What reading one JSON data file found, before parsing.
struct DataFileText {
  // The file is missing, or its text is empty or Unicode white space only.
  bool empty = false;
  // The file exists but cannot be read, or its bytes are not valid UTF-8.
  std::optional<std::string> error;
  // The file's text when neither of the above.
  std::string text;
};

DataFileText read_data_file(const std::filesystem::path& path);

// Replaces `path` with `bytes` so that a reader sees the old or the new content, never a part:
// a uniquely named temporary file in the same folder is written, flushed and synced, then renamed
// over the target. On any failure the temporary file is removed, the old file is untouched and
// the system's error text is returned. The folder is never created.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvane
