#pragma once
// A temporary folder for one test, removed with everything in it when the object goes away.

#include <filesystem>
#include <string_view>

namespace corvane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path` exactly (no newline added).
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The file's bytes; fails the calling test when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace corvane::testing
