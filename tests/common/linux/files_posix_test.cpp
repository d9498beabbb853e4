#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"
#include "common/os_error.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;

TEST(FilesPosix, ReadingAFifoFailsWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto f = read_whole_file(dir / "fifo");
  EXPECT_TRUE(f.error.has_value());
  EXPECT_NE(read_whole_file(dir.path()).error->find("(os error 21)"), std::string::npos);
}

TEST(FilesPosix, ReplaceKeepsTheModeAndNamesTheMissingFolder) {
  TempDir dir;
  auto target = dir / "data.json";
  ASSERT_TRUE(replace_file(target, "one").ok());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(replace_file(target, "two").ok());
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(replace_file(dir / "missing" / "data.json", "x").error(), os_error_text(ENOENT));
}

TEST(OsError, MessageAndCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(invalid_argument_error_text(), "Invalid argument (os error 22)");
  EXPECT_EQ(directory_error_text(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace corvane
