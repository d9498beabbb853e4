#pragma once
// Sets PATH for the duration of one test and restores it afterwards (for example to put a fake
// "docker" first). Only for single-threaded test code: the environment is process-wide.

#include <cstdlib>
#include <optional>
#include <string>

namespace corvane::testing {

class PathOverride {
 public:
  explicit PathOverride(const std::string& path) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathOverride() {
    if (old_) {
      ::setenv("PATH", old_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  PathOverride(const PathOverride&) = delete;
  PathOverride& operator=(const PathOverride&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace corvane::testing
