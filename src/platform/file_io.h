#pragma once
// Files in the system's own terms: opening for reading (without blocking and without handing the
// file to child programs), positioned reads, and whole-file replacement.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/os_error.h"
#include "common/result.h"

namespace corvane::platform {

enum class FileKind { regular, directory, other };

struct FileStatus {
  FileKind kind = FileKind::regular;
  std::uint64_t size = 0;  // bytes, for a regular file
};

// A file opened for reading only. Move-only; closed when destroyed.
class InputFile {
 public:
  InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // What the file is and how long it is now. Failure: the system's error text.
  Result<FileStatus> status() const;

  // Reads up to `size` bytes from `offset` into `buffer`, without moving any shared position;
  // 0 at the end of the file. Failure: the system's error text.
  Result<std::size_t> read_at(std::uint64_t offset, char* buffer, std::size_t size) const;

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}
  friend struct InputFileOpening open_input_file(const std::filesystem::path& path);
  std::intptr_t handle_ = kNone;
};

struct InputFileOpening {
  std::optional<InputFile> file;
  bool missing = false;  // the file, or a folder on its way, does not exist
  std::string error;     // the system's error text when `file` is empty
};

// Opens `path` for reading. A FIFO without a writer does not hold up the open; a folder opens
// (its status says so) where the system allows it.
InputFileOpening open_input_file(const std::filesystem::path& path);

// The whole of `file` from its start (`expected`: its size, when known, to reserve). Failure: the
// system's error text, or the text for a file too large once it holds more than `max_bytes` (a file
// can grow while it is read, or report no size at all).
inline Result<std::string> read_to_end(const InputFile& file, std::uint64_t max_bytes, std::size_t expected = 0) {
  std::string bytes;
  bytes.reserve(expected);
  char buf[65536];
  for (;;) {
    auto n = file.read_at(bytes.size(), buf, sizeof buf);
    if (!n) return make_error(n.error());
    if (n.value() == 0) return bytes;
    if (n.value() > max_bytes - bytes.size()) return make_error(file_too_large_error_text());
    bytes.append(buf, n.value());
  }
}

// Replaces `path` with `bytes` so that a reader sees the old or the new content, never a part: a
// uniquely named temporary file in the same folder is written and flushed to the disk, then moved
// over the target in one step (on Linux with the replaced file's permissions, else 0644). On any
// failure the temporary file is removed, the old file is untouched and the system's error text is
// returned. The folder is never created.
Status replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvane::platform
