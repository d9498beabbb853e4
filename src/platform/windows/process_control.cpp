// Windows stops a process tree through "taskkill /PID n /T /F", which the caller runs: there is no
// native stop here. The check still sees the process behind the pid first.

#include "platform/process_control.h"

namespace corvane::platform {

std::optional<Status> stop_process_tree(std::uint32_t pid, const StopCheck& check) {
  if (check) {
    if (auto now = find_process(pid)) {
      if (auto refusal = check(*now)) return make_error(*refusal);
    }
  }
  return std::nullopt;
}

// taskkill holds nothing still: a stop cut off by the program's end leaves nothing stopped behind.
void finish_stops_before_exit() {}

}  // namespace corvane::platform
