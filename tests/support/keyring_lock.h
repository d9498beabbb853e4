#pragma once
// The keyring of scripts/session.sh for the key-store tests. It holds one API key for the whole
// session, so the tests that use it (in any test process: CTest runs them side by side) take a
// lock on it for their duration.

#include <filesystem>
#include <optional>

namespace corvane::testing {

// The keyring's folder (CORVANE_KEYRING_DIR), or nullopt outside scripts/session.sh.
std::optional<std::filesystem::path> session_keyring_dir();

// Holds the session keyring's lock (an flock shared by all test processes) while it lives.
class KeyringLock {
 public:
  KeyringLock();
  ~KeyringLock();
  KeyringLock(const KeyringLock&) = delete;
  KeyringLock& operator=(const KeyringLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace corvane::testing
