#pragma once
// Starting an external program with its output streams on pipes.

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace corvane::platform {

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

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  // Reads both pipes to their end at the same time (neither can fill up and stall the program),
  // then waits for the program to exit. Blocks; call at most once. A failure of reading or
  // waiting gives the system's error text.
  Result<ChildOutcome> collect();

 private:
  friend Result<SpawnedProgram> spawn_with_pipes(const std::string&, const std::vector<std::string>&,
                                                 std::uint32_t);
  SpawnedProgram(int pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
  void close_pipes();

  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// Starts `program` with `args`: a name without a path separator is looked up on the search path
// (PATH); standard input is the null device; standard output and error go to two new pipes;
// the program inherits the environment and the working folder. `creation_flags` are the Windows
// process-creation flags (CREATE_NO_WINDOW...), which mean nothing on Linux. A program that
// cannot be started gives the system's error text ("No such file or directory (os error 2)").
Result<SpawnedProgram> spawn_with_pipes(const std::string& program, const std::vector<std::string>& args,
                                        std::uint32_t creation_flags);

}  // namespace corvane::platform
