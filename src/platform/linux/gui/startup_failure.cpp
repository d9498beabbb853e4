// Start-up failures on Linux: stderr is where a desktop launcher or a terminal looks.

#include <iostream>

#include "platform/window_shell.h"

namespace corvane::platform {

void report_startup_failure(const std::string& message) { std::cerr << message << std::endl; }

}  // namespace corvane::platform
