#pragma once
// The end of a log file: the last lines of a bounded window at the file's end, so that a call costs
// the same on a huge log as on a small one.

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

namespace corvane {

// How many bytes before the file's end the read starts, at most.
inline constexpr std::uint64_t kLogTailWindow = 524288;

// Reads from kLogTailWindow bytes before the end (from the start when the file is not longer) to
// the current end, bytes added meanwhile included up to one more window (so at most twice the
// window in all, also for a file that reports no length but yields data); decodes them as UTF-8 with each invalid
// sequence replaced by U+FFFD; splits them into lines at "\n" (one "\r" before it dropped, a last
// piece without "\n" kept when not empty); returns the last `lines` of them joined with "\n".
// Errors: the system's text for a failure to open, measure or read the file; something other than
// a regular file (a folder, a FIFO, a device) is refused without reading it. Blocking.
Result<std::string> read_log_tail(const std::string& path, std::uint64_t lines);

// read_log_tail with the file's length taken as `measured_length` when given, as if the file had
// grown (or shrunk) to its current size after being measured at that length.
Result<std::string> read_log_tail_measured(const std::string& path, std::uint64_t lines,
                                           std::optional<std::uint64_t> measured_length);

// The blocking job behind the tail_log command: read_log_tail with the call's arguments.
Result<std::string> tail_log_blocking(const std::string& path, std::uint64_t lines);

}  // namespace corvane
