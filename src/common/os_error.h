#pragma once
// The system's text for an operating-system error: its message followed by " (os error N)".

#include <string>

namespace corvane {

std::string os_error_text(int code);
// os_error_text(errno) for the calling thread's last error.
std::string last_os_error_text();

}  // namespace corvane
