#include "common/os_error.h"

#include <cerrno>
#include <cstring>

namespace corvane {

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  const char* message = strerror_r(code, buf, sizeof buf);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

std::string invalid_argument_error_text() { return os_error_text(EINVAL); }

std::string directory_error_text() { return os_error_text(EISDIR); }

std::string file_too_large_error_text() { return os_error_text(EFBIG); }

}  // namespace corvane
