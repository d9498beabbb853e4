#pragma once
// Fake programs for the action tests: shell scripts in a temporary folder that is put in front of
// PATH (or made the whole PATH) for the life of the object.

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace corvane::testing {

class FakePath {
 public:
  // `only`: the fake folder becomes the whole PATH, so no real program of these names is found.
  explicit FakePath(bool only = false) {
    const char* old = std::getenv("PATH");
    if (old) saved_ = old;
    std::string path = bin_.path().string();
    if (!only && saved_) path += ":" + *saved_;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~FakePath() {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  FakePath(const FakePath&) = delete;
  FakePath& operator=(const FakePath&) = delete;

  // Writes an executable /bin/sh script named `name` with `body` after the "#!/bin/sh" line.
  void add(const std::string& name, const std::string& body) const {
    const auto file = bin_ / name;
    write_file(file, "#!/bin/sh\n" + body);
    ::chmod(file.c_str(), 0755);
  }

  const std::filesystem::path& folder() const { return bin_.path(); }
  std::filesystem::path operator/(std::string_view name) const { return bin_ / name; }

 private:
  TempDir bin_;
  std::optional<std::string> saved_;
};

// Waits up to `limit` for `path` to exist (fake programs that are not waited for write their
// record with a rename, so an existing file is complete).
inline bool wait_for_file(const std::filesystem::path& path,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace corvane::testing
