#include <gtest/gtest.h>

#include <cerrno>

#include "common/os_error.h"

namespace corvane {
namespace {

TEST(OsError, MessageAndCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(invalid_argument_error_text(), "Invalid argument (os error 22)");
  EXPECT_EQ(directory_error_text(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace corvane
