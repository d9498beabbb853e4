/*
 * Checks the data file helpers on POSIX: reading a FIFO returns an error instead of waiting for a
 * writer, replace_file creates mode 0644, a replacement keeps a mode set in between, and a missing
 * folder reports the ENOENT system text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "inventory/data_file.h"
#include "common/os_error.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;

TEST(DataFilePosix, ReadingAFifoFailsWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto f = read_whole_file(dir / "fifo");
  EXPECT_TRUE(f.error.has_value());
  // Reading the folder itself fails too, and its text carries system code 21.
  EXPECT_NE(read_whole_file(dir.path()).error->find("(os error 21)"), std::string::npos);
}

TEST(DataFilePosix, ReplaceKeepsTheModeAndNamesTheMissingFolder) {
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

}  // namespace
}  // namespace corvane
