#pragma once
// Starting an external program with its output streams on pipes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace corvane::platform {

// Environment variables a started program gets where this program's environment does not set them:
// name and value.
using EnvironmentDefaults = std::vector<std::pair<std::string, std::string>>;

// What a finished program left behind.
struct ChildOutcome {
  std::uint32_t exit_code = 0;  // 0 for success; on Linux 128 + the signal for a killed program
  std::string stdout_bytes;     // complete and undecoded
  std::string stderr_bytes;
};

// A started program whose standard output and error streams are pipes held by this object.
// Move-only. Destroying it closes the pipes and leaves the program running.
class SpawnedProgram {
 public:
  SpawnedProgram(SpawnedProgram&& other) noexcept;
  SpawnedProgram& operator=(SpawnedProgram&& other) noexcept;
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;
  ~SpawnedProgram();

  std::uint32_t pid() const { return pid_; }

  // Reads both pipes to their end at the same time (neither can fill up and stall the program),
  // then waits for the program to exit. Blocks; call at most once. A failure of reading or
  // waiting gives the system's error text.
  Result<ChildOutcome> collect();

 private:
  friend Result<SpawnedProgram> spawn_with_pipes(const std::string&, const std::vector<std::string>&,
                                                 std::uint32_t, const EnvironmentDefaults&);
  // The read ends of the pipes and (on Windows) the process handle are the system's own values:
  // descriptors on Linux, handles on Windows; -1 for none.
  SpawnedProgram(std::uint32_t pid, std::intptr_t process, std::intptr_t out, std::intptr_t err)
      : pid_(pid), process_(process), out_(out), err_(err) {}
  void close_pipes();

  std::uint32_t pid_ = 0;
  std::intptr_t process_ = -1;
  std::intptr_t out_ = -1;
  std::intptr_t err_ = -1;
};

// Starts `program` with `args`: a name without a path separator is looked up on the search path
// (PATH, only there; on Windows with ".exe" added to a name without extension, the arguments
// quoted into one command line by the standard rule); standard input is the null device; standard output and error go to two new pipes;
// the program inherits the environment, with `defaults` added for the names it does not set, and
// the working folder. `creation_flags` are the Windows process-creation flags (CREATE_NO_WINDOW...),
// which mean nothing on Linux. A program that cannot be started gives the system's error text
// ("No such file or directory (os error 2)").
Result<SpawnedProgram> spawn_with_pipes(const std::string& program, const std::vector<std::string>& args,
                                        std::uint32_t creation_flags, const EnvironmentDefaults& defaults = {});

}  // namespace corvane::platform
