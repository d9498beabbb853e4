// Windows stops a process tree through "taskkill /PID n /T /F", which the caller runs: there is no
// native stop here.

#include "platform/process_control.h"

namespace corvane::platform {

std::optional<Status> stop_process_tree(std::uint32_t) { return std::nullopt; }

}  // namespace corvane::platform
