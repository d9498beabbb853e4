// The system's texts under Windows. Wine words them differently from Windows, so only their shape
// is compared, never the words.
#include <gtest/gtest.h>
#include <windows.h>

#include "common/os_error.h"

namespace corvane {
namespace {

void expect_system_text(const std::string& text, int code) {
  const std::string tail = " (os error " + std::to_string(code) + ")";
  ASSERT_GT(text.size(), tail.size()) << text;
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  const std::string message = text.substr(0, text.size() - tail.size());
  EXPECT_NE(message, "Unknown error") << "the system has a message for code " << code;
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << "line ends are trimmed: " << text;
}

TEST(OsError, SystemMessageInTheUsersLanguageWithTheCode) {
  expect_system_text(os_error_text(ERROR_FILE_NOT_FOUND), 2);
  expect_system_text(os_error_text(ERROR_ACCESS_DENIED), 5);
  expect_system_text(invalid_argument_error_text(), ERROR_INVALID_PARAMETER);
  expect_system_text(directory_error_text(), ERROR_ACCESS_DENIED);
  SetLastError(ERROR_PATH_NOT_FOUND);
  expect_system_text(last_os_error_text(), 3);
  EXPECT_EQ(os_error_text(0x7FFFFFF0), "Unknown error (os error 2147483632)");
}

}  // namespace
}  // namespace corvane
