#pragma once
// The process-information facility: a table of all processes of the machine, refreshed on demand.
// CPU usage is measured between the last two refreshes of the same table.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> parent_pid;  // absent when the system records none
  std::string name;                         // the executable's file name as the system lists the process
  // The path of the executable file the process runs, where the system tells it apart from the
  // listed name (a process can change that name); absent when unknown.
  std::optional<std::string> executable;
  std::vector<std::string> args;            // the argument list, UTF-8 (lossy); empty when unreadable
  std::optional<std::string> cwd;           // the working folder; absent when unreadable
  std::uint64_t start_time = 0;             // whole seconds since 1970; 0 when the process cannot be queried
  std::uint64_t memory_bytes = 0;           // the working set (resident memory) in bytes
  float cpu_percent = 0;                    // since the previous refresh; 100 = one logical processor busy
};

class ProcessTable {
 public:
  ProcessTable();
  ~ProcessTable();
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // Reads every running process anew, drops those that have ended (also those that ended but
  // whose parent has not collected their exit status yet), and measures each one's CPU
  // usage over the time since the previous refresh (0 on the first refresh).
  void refresh();

  // The processes after the last refresh, in the table's own order.
  const std::vector<ProcessInfo>& processes() const;

 private:
  struct State;
  State* state_;
};

// The calling program's own pid.
std::uint32_t current_pid();

}  // namespace corvane::platform
