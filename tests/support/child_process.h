#pragma once
// Real child processes for tests: started in a chosen working folder with their standard streams
// on /dev/null, and ended by their pid (SIGKILL, then reaped) when the object goes away. A child
// also gets SIGKILL when the test process dies first.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

class Child {
 public:
  // Starts argv[0] (looked up on PATH when it holds no "/") with the arguments; `cwd` empty
  // keeps the test's own working folder. Fails the calling test when it cannot start.
  explicit Child(std::vector<std::string> argv, std::filesystem::path cwd = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Sends SIGKILL to this child's pid and reaps it; a second call does nothing.
  void kill();

 private:
  pid_t pid_ = -1;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_tcp_port();

// True once a connection to 127.0.0.1:`port` succeeds within `limit`.
bool wait_for_listener(std::uint16_t port, std::chrono::milliseconds limit);

// The port number a child wrote to `file` (whole, by renaming it into place) once it listens;
// 0 when no such file appears within `limit` or it holds no port.
std::uint16_t wait_for_port_file(const std::filesystem::path& file, std::chrono::milliseconds limit);

// The processor time the kernel has charged to all threads of `pid` so far, in nanoseconds (the
// first field of each /proc/<pid>/task/<tid>/schedstat); 0 when the process is gone.
double cpu_time_ns(pid_t pid);

// Waits until `pid` has used no processor time for 100 ms (a child done starting up and now
// waiting); false when that does not happen within `limit`.
bool wait_until_idle(pid_t pid, std::chrono::milliseconds limit);

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 when the process is gone.
char process_state(pid_t pid);

// The parent pid in /proc/<pid>/stat, or -1 when the process is gone.
pid_t parent_of(pid_t pid);

// The first child of `parent` that has ended and waits to be reaped (a zombie), once there is
// one within `limit`; -1 otherwise.
pid_t wait_for_zombie_child(pid_t parent, std::chrono::milliseconds limit);

// A python3 process that starts a child which ends at once and is never reaped: the child stays a
// zombie named "python3" while the maker lives.
std::vector<std::string> zombie_maker_command();

// The folder's path with symbolic links resolved, as the system reports a working folder.
std::string canonical_text(const std::filesystem::path& folder);

}  // namespace corvane::testing
