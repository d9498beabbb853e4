#include "support/keyring_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace corvane::testing {

std::optional<std::filesystem::path> session_keyring_dir() {
  const char* dir = std::getenv("CORVANE_KEYRING_DIR");
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::filesystem::path(dir);
}

KeyringLock::KeyringLock() {
  auto dir = session_keyring_dir();
  if (!dir) return;
  // Beside the keyring's folder, so that the keyring's own files stay as the keyring wrote them.
  auto path = dir->parent_path() / "corvane-tests.lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) ADD_FAILURE() << "cannot lock " << path;
}

KeyringLock::~KeyringLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace corvane::testing
