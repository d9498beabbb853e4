#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"
#include "common/os_error.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;

TEST(Files, ReadWholeFileTellsMissingErrorAndContent) {
  TempDir dir;
  EXPECT_TRUE(read_whole_file(dir / "none.json").missing);
  EXPECT_TRUE(read_whole_file(dir / "no-folder" / "x.json").missing);
  testing::write_file(dir / "a.json", std::string("a\0b", 3));
  auto r = read_whole_file(dir / "a.json");
  EXPECT_FALSE(r.missing);
  EXPECT_FALSE(r.error.has_value());
  EXPECT_EQ(r.bytes, std::string("a\0b", 3));
  auto d = read_whole_file(dir.path());
  ASSERT_TRUE(d.error.has_value());
  EXPECT_NE(d.error->find("(os error 21)"), std::string::npos);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto f = read_whole_file(dir / "fifo");  // must not block
  EXPECT_TRUE(f.error.has_value());
}

TEST(Files, ReplaceLeavesNoTemporaryAndKeepsMode) {
  TempDir dir;
  auto target = dir / "data.json";
  ASSERT_TRUE(replace_file(target, "one").ok());
  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(replace_file(target, "two").ok());
  EXPECT_EQ(testing::read_file(target), "two");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Files, ReplaceNeverCreatesTheFolderAndFailsWithTheSystemText) {
  TempDir dir;
  auto r = replace_file(dir / "missing" / "data.json", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), os_error_text(ENOENT));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(Files, ReplaceOverADirectoryFailsAndCleansUp) {
  TempDir dir;
  std::filesystem::create_directory(dir / "taken");
  testing::write_file(dir / "taken" / "inside", "keep");
  auto r = replace_file(dir / "taken", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(testing::read_file(dir / "taken" / "inside"), "keep");
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Files, DataFileTextSortsEmptyUnreadableAndText) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool empty;
    bool error;
  } cases[] = {
      {"blank", " \n\t\xe2\x80\x83", true, false},
      {"only-bom", "\xEF\xBB\xBF", false, false},  // not blank: the parser decides
      {"latin1", "{\"a\":\"\xe9\"}", false, true},
      {"object", "{}", false, false},
  };
  for (const auto& c : cases) {
    testing::write_file(dir / c.name, c.bytes);
    auto r = read_data_file(dir / c.name);
    EXPECT_EQ(r.empty, c.empty) << c.name;
    EXPECT_EQ(r.error.has_value(), c.error) << c.name;
    if (!c.empty && !c.error) {
      EXPECT_EQ(r.text, c.bytes) << c.name;
    }
  }
  EXPECT_TRUE(read_data_file(dir / "missing").empty);
}

TEST(OsError, MessageAndCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvane
