#pragma once
// Reading the small text files of /proc, shared by the Linux facilities.

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::platform::linux_proc {

// Reads a whole /proc file into `out` (cleared first); false when it cannot be opened or read.
bool read_proc_file(const char* path, std::string& out);
// The same, telling why it failed: 0, or the error of opening or reading the file. ENOENT and
// ESRCH mean that what the file describes has gone; EMFILE and the like say nothing about it.
int read_proc_text(const char* path, std::string& out);

// Whether an error of read_proc_text means that the process or thread behind the file has gone.
inline bool gone_error(int code) { return code == ENOENT || code == ESRCH; }

// Unsigned decimal at the start of `s` after any blanks; advances past it.
std::uint64_t take_number(std::string_view& s);

// The fields of /proc/<pid>/stat the facilities use.
struct StatFields {
  std::string name;               // the short name (the text of /proc/<pid>/comm), as raw bytes
  char state = 0;                 // 'R', 'S', ..., 'Z' for a zombie, 'X' for a dead process
  std::uint32_t parent_pid = 0;   // 0 when the system records none
  std::uint64_t cpu_ticks = 0;    // utime + stime
  std::uint64_t num_threads = 0;  // threads still in the process, an ended main thread included
  std::uint64_t start_ticks = 0;  // since boot; with the pid it names one process
  std::uint64_t resident_pages = 0;
};

// Parses the text of /proc/<pid>/stat; false when it does not have the expected form.
bool parse_stat(std::string_view text, StatFields& out);

// Reads and parses /proc/<pid>/stat; false when the process is gone or the file does not parse.
bool read_stat(std::uint32_t pid, StatFields& out);
// The same, telling why it failed: 0, ESRCH when the process has gone (no file, or an empty one
// from a process that went while it was read), EIO for text that does not parse, or the error of
// reading the file.
int read_stat_checked(std::uint32_t pid, StatFields& out);

// True for the state of a thread that has ended: a zombie, or dead.
inline bool ended_state(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// True for a process that has ended and waits to be reaped (or is being reaped): its main thread
// has ended and no other thread is left. A process whose main thread ended while other threads
// run on shows the main thread's state (a zombie) but still runs.
inline bool has_ended(const StatFields& stat) { return ended_state(stat.state) && stat.num_threads <= 1; }

// Whether `pid` is a process of its own (a thread group leader), not one of its threads: /proc
// answers for thread ids too, though it does not list them.
bool is_thread_group_leader(std::uint32_t pid);
// The same, telling why not: 0 for a process of its own, ESRCH for a thread id or a pid that has
// gone, or the error of reading its status.
int check_thread_group_leader(std::uint32_t pid);

// The /proc folder to read a running process's own files from (exe, cwd, cmdline, its memory in
// stat): "/proc/<pid>", or where its main thread has ended, "/proc/<pid>/task/<tid>" of a thread
// still running, since the ended main thread no longer shows them. `stat` is the process's stat.
std::string live_folder(std::uint32_t pid, const StatFields& stat);

}  // namespace corvane::platform::linux_proc
