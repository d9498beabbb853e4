/*
 * On Windows, writing a file under a folder that does not exist must fail with the system's own
 * path-not-found text, and reading that path must report the file missing.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "common/os_error.h"
#include "inventory/data_file.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

TEST(DataFileWindows, MissingFolderGivesTheSystemsPathError) {
  testing::TempDir dir;
  auto r = replace_file(dir / "missing" / "data.json", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), os_error_text(ERROR_PATH_NOT_FOUND));
  auto read = read_whole_file(dir / "missing" / "data.json");
  EXPECT_TRUE(read.missing);
}

}  // namespace
}  // namespace corvane
