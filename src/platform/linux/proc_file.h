#pragma once
// Reading the small text files of /proc, shared by the Linux facilities.

#include <string>

namespace corvane::platform::linux_proc {

// Reads a whole /proc file into `out` (cleared first); false when it cannot be opened or read.
bool read_proc_file(const char* path, std::string& out);

}  // namespace corvane::platform::linux_proc
