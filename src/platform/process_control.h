#pragma once
// Stopping a process tree: the process and all its descendants, forced.

#include <cstdint>
#include <optional>

#include "common/result.h"

namespace corvane::platform {

// Stops `pid` and every process below it, without giving them a chance to react, where the system
// offers a native way (Linux); std::nullopt where it does not (Windows), and the caller runs
// "taskkill /PID n /T /F" instead. Blocks until the stop has been requested of each (at most about
// 10 seconds). Success, or an error text in the system's form, for example "No such process (os
// error 3)" for a pid that is not running.
std::optional<Status> stop_process_tree(std::uint32_t pid);

}  // namespace corvane::platform
