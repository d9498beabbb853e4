// The API key under DPAPI, in a per-user folder the test points LOCALAPPDATA at.
#include <gtest/gtest.h>

#include "platform/key_store.h"
#include "support/temp_dir.h"
#include "support/windows_child.h"

namespace corvane::platform {
namespace {

class KeyStoreWindows : public ::testing::Test {
 protected:
  KeyStoreWindows() : app_data_(L"LOCALAPPDATA", home_.path().wstring()) {}
  std::filesystem::path file() const { return home_ / "com.velmora.corvane" / "api-key.bin"; }

  testing::TempDir home_;
  testing::ScopedEnvironment app_data_;
};

TEST_F(KeyStoreWindows, RoundTripKeepsTheKeyExactlyAndNeverInPlainText) {
  EXPECT_EQ(load_api_key(), std::nullopt);
  for (const std::string key : {"  sk-proj-abc123 DEF  ", "sk-\xc3\xa9\xe2\x82\xac", "x"}) {
    ASSERT_TRUE(store_api_key(key).ok());
    EXPECT_EQ(load_api_key(), key);
    const std::string stored = testing::read_file(file());
    EXPECT_FALSE(stored.empty());
    // Wine's DPAPI keeps the data readable inside its blob; Windows encrypts it.
    if (!testing::running_under_wine()) {
      EXPECT_EQ(stored.find(key), std::string::npos) << "a plain copy of the key is stored";
    }
  }
  // Only the one file is written.
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(file().parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(KeyStoreWindows, TheEmptyKeyRemovesAndRemovingNothingIsNoError) {
  ASSERT_TRUE(store_api_key("").ok());
  EXPECT_EQ(load_api_key(), std::nullopt);
  ASSERT_TRUE(store_api_key("sk-1").ok());
  ASSERT_TRUE(store_api_key("").ok());
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(load_api_key(), std::nullopt);
  ASSERT_TRUE(store_api_key("").ok());
}

TEST_F(KeyStoreWindows, ADamagedFormReadsAsNoKeyAndIsReplacedByTheNextStore) {
  ASSERT_TRUE(store_api_key("sk-good").ok());
  // Wine's DPAPI checks no integrity: only Windows refuses a blob with a changed byte.
  if (!testing::running_under_wine()) {
    std::string stored = testing::read_file(file());
    stored[stored.size() / 2] = static_cast<char>(stored[stored.size() / 2] ^ 0x5A);
    testing::write_file(file(), stored);
    EXPECT_EQ(load_api_key(), std::nullopt);
  }
  // A blob cut short is refused by both.
  const std::string whole = testing::read_file(file());
  testing::write_file(file(), whole.substr(0, whole.size() / 2));
  EXPECT_EQ(load_api_key(), std::nullopt);
  testing::write_file(file(), "not a protected form");
  EXPECT_EQ(load_api_key(), std::nullopt);
  testing::write_file(file(), "");
  EXPECT_EQ(load_api_key(), std::nullopt);
  ASSERT_TRUE(store_api_key("sk-new").ok());
  EXPECT_EQ(load_api_key(), "sk-new");
}

}  // namespace
}  // namespace corvane::platform
