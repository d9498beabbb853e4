#pragma once
// The system's text for an operating-system error: its message followed by " (os error N)".
// Defined per system in src/platform/<os>/os_error.cpp: the codes are the system's own (errno
// values on Linux, GetLastError values on Windows).

#include <string>

namespace corvane {

std::string os_error_text(int code);
// os_error_text for the calling thread's last error (errno, GetLastError()).
std::string last_os_error_text();

// The system's texts for failures that portable code finds itself: an argument the system would
// refuse (a path holding a NUL byte), a folder where a file is needed and a file too large to read.
std::string invalid_argument_error_text();
std::string directory_error_text();
std::string file_too_large_error_text();

}  // namespace corvane
