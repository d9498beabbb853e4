#pragma once
// Stopping a process tree: the process and all its descendants, forced.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/process_table.h"

namespace corvane::platform {

// Looks at the process found behind the pid before anything is stopped (pid, parent_pid, name and
// executable filled in, as find_process gives them): nullopt lets the stop go ahead, a text refuses
// it, and that text is the stop's error.
using StopCheck = std::function<std::optional<std::string>(const ProcessInfo&)>;

// Stops `pid` and every process below it, without giving them a chance to react, where the system
// offers a native way (Linux); std::nullopt where it does not (Windows), and the caller runs
// "taskkill /PID n /T /F" instead. `check`, when given, sees the process first on both systems;
// its refusal stops nothing. Success only when nothing of the tree runs any more, a member that
// forked during the stop included; bounded in time (about 10 seconds at most). Otherwise an error
// text: the system's, for example "No such process (os error 3)" for a pid that is not running,
// or one naming the member that could not be stopped.
std::optional<Status> stop_process_tree(std::uint32_t pid, const StopCheck& check = nullptr);

// The text of a stop asked for once the program has begun to end.
inline constexpr const char* kStopRefusedWhileEnding = "o corvane esta sendo encerrado: nada foi parado";

// For the program's end: from now on a stop that has not begun is refused with
// kStopRefusedWhileEnding, and this returns once every stop under way has answered, so that none
// is cut off with members it holds still. Each stop is bounded by its own limits, so this is too.
void finish_stops_before_exit();

}  // namespace corvane::platform
