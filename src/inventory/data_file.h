#pragma once
// The data files of the data folder (the registry, the protected list, the kill history): whole-file
// reading with a size limit and whole-file replacement, over the system's file facility.

#include <cstdint>
#include <filesystem>
#include <limits>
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

// A file of more than `max_bytes` is not read: its error is the system's text for a file too large.
FileRead read_whole_file(const std::filesystem::path& path,
                         std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

// The largest data file that is read. The program's own files stay far below it (the history holds
// at most 500 records); a larger file is no real one of its kind and is refused as unreadable, so
// reading it can never take the memory and time that its size would.
inline constexpr std::uint64_t kMaxDataFileBytes = std::uint64_t{16} << 20;

// What reading one JSON data file found, before parsing.
struct DataFileText {
  // The file is missing, or its text is empty or Unicode white space only.
  bool empty = false;
  // The file exists but cannot be read, is larger than kMaxDataFileBytes, or its bytes are not
  // valid UTF-8.
  std::optional<std::string> error;
  // The file's text when neither of the above.
  std::string text;
};

DataFileText read_data_file(const std::filesystem::path& path);

// The error of a change that would make the data file `file_name` larger than kMaxDataFileBytes:
// such a file would be refused by every later read, so the change is not made.
std::string data_file_too_large_text(std::string_view file_name);

// Replaces `path` with `bytes` so that a reader sees the old or the new content, never a part:
// a uniquely named temporary file in the same folder is written, flushed and synced, then renamed
// over the target. On any failure the temporary file is removed, the old file is untouched and
// the system's error text is returned. The folder is never created.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvane
