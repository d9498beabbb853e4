// The API-key store against a real Secret Service: the gnome-keyring that scripts/session.sh
// starts (unlocked, with a password, its files in a temporary folder named by
// CORVANE_KEYRING_DIR). Outside that session these tests are skipped, so that they never touch
// the keyring of the person running them.

#include "platform/key_store.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/keyring_lock.h"
#include "support/temp_dir.h"

extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;

class KeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::session_keyring_dir()) GTEST_SKIP() << "needs the keyring of scripts/session.sh";
    lock_.emplace();
    ASSERT_TRUE(platform::store_api_key("").ok());
  }
  void TearDown() override {
    if (lock_) (void)platform::store_api_key("");
  }

 private:
  std::optional<testing::KeyringLock> lock_;
};

TEST_F(KeyStoreTest, NothingStoredLoadsAsNone) { EXPECT_EQ(platform::load_api_key(), std::nullopt); }

TEST_F(KeyStoreTest, KeyComesBackExactlyAsStored) {
  // Blanks around and inside, a line break, non-ASCII text and a NUL byte all survive.
  const std::vector<std::string> keys = {
      "sk-abc123",
      "  sk-with blanks\t ",
      "linha\nquebrada",
      "chave-ção-🔑",
      std::string("nul\0inside", 10),
  };
  for (const auto& key : keys) {
    ASSERT_TRUE(platform::store_api_key(key).ok()) << key;
    EXPECT_EQ(platform::load_api_key(), key);
  }
}

TEST_F(KeyStoreTest, StoringReplacesAndEmptyRemoves) {
  ASSERT_TRUE(platform::store_api_key("first-key").ok());
  ASSERT_TRUE(platform::store_api_key("second-key").ok());
  EXPECT_EQ(platform::load_api_key(), "second-key");

  ASSERT_TRUE(platform::store_api_key("").ok());
  EXPECT_EQ(platform::load_api_key(), std::nullopt);
  // Removing again, with nothing stored, is no error.
  EXPECT_TRUE(platform::store_api_key("").ok());
  EXPECT_EQ(platform::load_api_key(), std::nullopt);
}

TEST_F(KeyStoreTest, StoredFormThatIsNotTextCountsAsNone) {
  ASSERT_TRUE(platform::store_api_key(std::string("\xff\xfe\x80", 3)).ok());
  EXPECT_EQ(platform::load_api_key(), std::nullopt);
  // A later store replaces it.
  ASSERT_TRUE(platform::store_api_key("fresh").ok());
  EXPECT_EQ(platform::load_api_key(), "fresh");
}

// Every regular file below `root` with its content.
std::map<fs::path, std::string> files_below(const fs::path& root) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[entry.path()] = testing::read_file(entry.path());
  }
  return files;
}

TEST_F(KeyStoreTest, NoPlainCopyAtRest) {
  const fs::path dir = *testing::session_keyring_dir();
  const std::string key = "corvane-plain-probe-" + std::to_string(::getpid()) + "-Zq7";
  auto before = files_below(dir);
  ASSERT_TRUE(platform::store_api_key(key).ok());
  ASSERT_EQ(platform::load_api_key(), key);

  auto after = files_below(dir);
  // The keyring wrote the new item to its files...
  EXPECT_NE(before, after);
  // ...and none of them holds the key's text, or a part of it.
  for (const auto& [path, bytes] : after) {
    EXPECT_EQ(bytes.find(key), std::string::npos) << path;
    EXPECT_EQ(bytes.find("plain-probe"), std::string::npos) << path;
  }
}

// Runs in a child process whose session bus address points at nothing.
TEST(KeyStoreWithoutService, InChild) {
  const char* marker = std::getenv("CORVANE_KEY_STORE_CHILD");
  if (marker == nullptr) GTEST_SKIP() << "runs only as the child of NoSecretService";
  const std::string key = "child-key-must-not-show";
  auto stored = platform::store_api_key(key);
  ASSERT_FALSE(stored.ok());
  EXPECT_FALSE(stored.error().empty());
  EXPECT_EQ(stored.error().find(key), std::string::npos) << stored.error();
  EXPECT_EQ(platform::load_api_key(), std::nullopt);
  EXPECT_FALSE(platform::store_api_key("").ok());
  // Tells the parent that these checks ran.
  if (!HasFailure()) testing::write_file(marker, "ran");
}

TEST_F(KeyStoreTest, NoSecretServiceFailsStoreAndLoadsNone) {
  // A key is stored in the real service, so a child that loaded it would prove a way around the bus.
  ASSERT_TRUE(platform::store_api_key("parent-key").ok());

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || entry.rfind("GTEST_", 0) == 0) continue;
    env_text.push_back(entry);
  }
  testing::TempDir nowhere;
  env_text.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (nowhere / "no-bus").string());
  env_text.push_back("CORVANE_KEY_STORE_CHILD=" + (nowhere / "child-ran").string());
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=KeyStoreWithoutService.InChild";
  std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed (see its output above)";
  EXPECT_TRUE(fs::exists(nowhere / "child-ran"));

  // The real store still holds its key.
  EXPECT_EQ(platform::load_api_key(), "parent-key");
}

}  // namespace
}  // namespace corvane
