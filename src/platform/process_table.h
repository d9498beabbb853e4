#pragma once
// The process-information facility: a table of all processes of the machine, refreshed on demand.
// CPU usage is measured between the last two refreshes of the same table.

#include <cstdint>
#include <functional>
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

// Decides, per process, whether a refresh reads its argument list and working folder. It is called
// with pid, parent_pid, name and executable filled in; the other fields are not read yet.
using ProcessDetailFilter = std::function<bool(const ProcessInfo&)>;

class ProcessTable {
 public:
  ProcessTable();
  ~ProcessTable();
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // Reads every running process anew, drops those that have ended (also those that ended but
  // whose parent has not collected their exit status yet), and measures each one's CPU
  // usage over the time since the previous refresh (0 on the first refresh). Every field of
  // ProcessInfo is read for every process.
  void refresh();

  // The same, but the argument list and the working folder are read only for the processes that
  // `read_details` accepts; the others keep an empty `args` and an absent `cwd`. `read_details` is
  // called once per listed process, in the table's order, during this call.
  void refresh(const ProcessDetailFilter& read_details);

  // The same for every process, but reads only what the system gives for all processes at once:
  // pid, parent_pid, name, start_time, memory_bytes and the processor time behind cpu_percent;
  // `executable`, `args` and `cwd` stay absent or empty. Enough as the baseline of the next
  // refresh's CPU figures, and for walking parents.
  void refresh_basics();

  // The processes after the last refresh, in the table's own order.
  const std::vector<ProcessInfo>& processes() const;

 private:
  enum class Detail { basics, filtered, everything };
  void refresh_with(Detail detail, const ProcessDetailFilter* read_details);

  struct State;
  State* state_;
};

// The calling program's own pid.
std::uint32_t current_pid();

// The running process with this pid as a refresh would list it now, with pid, parent_pid, name,
// executable, args and start_time read (the rest left empty); nullopt when no running process has
// the pid, or when it cannot be read.
std::optional<ProcessInfo> find_process(std::uint32_t pid);

}  // namespace corvane::platform
