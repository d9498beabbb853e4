#pragma once
// Running an external program with a time limit, its output collected in full.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/spawn.h"

namespace corvane {

// The Windows process-creation flag every caller sets (no console window).
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;

// One prepared start of an external program. It inherits this program's environment, with
// `environment_defaults` (name, value) added for the names that environment does not set.
struct ExternalCommand {
  std::string program;             // the bare name, looked up as the system looks up programs
  std::vector<std::string> args;   // in order
  std::uint32_t creation_flags = kCreateNoWindow;
  platform::EnvironmentDefaults environment_defaults = {};
};

// What a finished program left behind; callers decode the bytes as lossy UTF-8.
struct ProgramOutput {
  std::uint32_t exit_code = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Starts the program with standard input on the null device and both output streams on pipes,
// which a waiter thread reads to their end at the same time before it waits for the exit.
// Returns the program's output when it finishes within `limit` (counted once it has started);
// the system's error text when it cannot be started or reading or waiting fails; and
// "timeout apos <N>s esperando o comando" (N the limit's whole seconds) when the limit passes
// first, in which case the program runs on and its output is discarded when it ends.
// Throws std::system_error only when the waiter thread cannot be started.
Result<ProgramOutput> run_with_timeout(const ExternalCommand& command, std::chrono::seconds limit);

// The time-out text for `limit`.
std::string timeout_text(std::chrono::seconds limit);

}  // namespace corvane
