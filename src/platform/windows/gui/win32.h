#pragma once
// Small helpers of the Win32 shell: UTF-8 text of the portable code against the UTF-16 text of the
// system's calls, and errors carrying the system's text.

#include <string>
#include <string_view>

#include "common/result.h"

namespace corvane::platform::win {

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// `what` followed by ": " and the system's text for the calling thread's last error.
Error last_error(std::string_view what);

}  // namespace corvane::platform::win
