#pragma once
// Reading the small text files of /proc, shared by the Linux facilities.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::platform::linux_proc {

// Reads a whole /proc file into `out` (cleared first); false when it cannot be opened or read.
bool read_proc_file(const char* path, std::string& out);

// Unsigned decimal at the start of `s` after any blanks; advances past it.
std::uint64_t take_number(std::string_view& s);

// The fields of /proc/<pid>/stat the facilities use.
struct StatFields {
  std::string name;               // the short name (the text of /proc/<pid>/comm), as raw bytes
  char state = 0;                 // 'R', 'S', ..., 'Z' for a zombie, 'X' for a dead process
  std::uint32_t parent_pid = 0;   // 0 when the system records none
  std::uint64_t cpu_ticks = 0;    // utime + stime
  std::uint64_t start_ticks = 0;  // since boot; with the pid it names one process
  std::uint64_t resident_pages = 0;
};

// Parses the text of /proc/<pid>/stat; false when it does not have the expected form.
bool parse_stat(std::string_view text, StatFields& out);

// Reads and parses /proc/<pid>/stat; false when the process is gone or the file does not parse.
bool read_stat(std::uint32_t pid, StatFields& out);

// True for a process that has ended and waits to be reaped (or is being reaped).
inline bool has_ended(const StatFields& stat) { return stat.state == 'Z' || stat.state == 'X' || stat.state == 'x'; }

}  // namespace corvane::platform::linux_proc
