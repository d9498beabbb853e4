#pragma once
// Errors of the Win32 shell carrying the system's text (UTF-8 and UTF-16 text: platform/windows/wide.h).

#include <string_view>

#include "common/result.h"
#include "platform/windows/wide.h"

namespace corvane::platform::win {

// `what` followed by ": " and the system's text for the calling thread's last error.
Error last_error(std::string_view what);

}  // namespace corvane::platform::win
