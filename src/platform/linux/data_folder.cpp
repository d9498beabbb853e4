/*
 * Chooses the program's data folder: a fixed subfolder of HOME, else of the password entry's home
 * directory, else of the root directory.
 */
#include "platform/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace corvane::platform {

std::filesystem::path data_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
  }
  return std::filesystem::path(home != nullptr ? home : "/") / "claude-memory";
}

}  // namespace corvane::platform
