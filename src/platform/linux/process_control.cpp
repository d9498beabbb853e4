// Stopping a process tree on Linux: the target's descendants from the kernel's lists of children
// (or, on a kernel without them, one snapshot of every process in /proc), then SIGKILL for the
// target and each of its descendants, the target first. SIGKILL cannot be caught, so nothing in
// the tree can react by starting the part already stopped again.
//
// Every member of the tree is noted with its start time when it is found, and signalled through
// a pid file descriptor opened after that: with the descriptor open, the process behind the pid
// must still be the one found (same start time, not ended). A descriptor keeps naming its own
// process, so a pid that is freed and taken by an unrelated process between the walk and the
// signal is never signalled.

#include "platform/process_control.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/os_error.h"
#include "platform/linux/proc_file.h"

namespace corvane::platform {

namespace {

// One process of the tree as it was found.
struct Member {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;  // with the pid, names this one process
};

// Whether `pid` is a running process of its own (a thread group leader), not one of its threads:
// /proc answers for thread ids too, though it does not list them.
bool is_listed_process(std::uint32_t pid) {
  std::string status;
  if (!linux_proc::read_proc_file(("/proc/" + std::to_string(pid) + "/status").c_str(), status)) return false;
  auto at = status.find("\nTgid:");
  if (at == std::string::npos) return false;
  char* end = nullptr;
  return std::strtol(status.c_str() + at + 6, &end, 10) == static_cast<long>(pid);
}

// The children of every thread of `pid`, appended to `out`; false when the kernel keeps no such
// lists (or the process has gone).
bool append_children(std::uint32_t pid, std::vector<std::uint32_t>& out) {
  const std::string task_folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = ::opendir(task_folder.c_str());
  if (tasks == nullptr) return false;
  bool read_any = false;
  std::string children;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    if (!linux_proc::read_proc_file((task_folder + "/" + entry->d_name + "/children").c_str(), children)) continue;
    read_any = true;
    const char* p = children.c_str();
    for (;;) {
      char* end = nullptr;
      const unsigned long child = std::strtoul(p, &end, 10);
      if (end == p) break;
      if (child > 0 && child <= INT_MAX) out.push_back(static_cast<std::uint32_t>(child));
      p = end;
    }
  }
  ::closedir(tasks);
  return read_any;
}

// The target followed by all its descendants, parents before their children, walked down the
// kernel's lists of children; nothing when the kernel keeps none. A listed child counts when it
// still runs under that parent when its start time is read.
std::optional<std::vector<Member>> tree_from_children(const Member& target) {
  std::vector<Member> tree{target};
  std::unordered_set<std::uint32_t> seen{target.pid};
  std::vector<std::uint32_t> children;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    children.clear();
    if (!append_children(tree[i].pid, children)) {
      if (i == 0) return std::nullopt;
      continue;  // a descendant that ended meanwhile has no children left to stop
    }
    for (std::uint32_t child : children) {
      linux_proc::StatFields stat;
      if (!seen.insert(child).second || !linux_proc::read_stat(child, stat) || linux_proc::has_ended(stat) ||
          stat.parent_pid != tree[i].pid) {
        continue;
      }
      tree.push_back(Member{child, stat.start_ticks});
    }
  }
  return tree;
}

struct Found {
  std::uint32_t parent = 0;
  std::uint64_t start_ticks = 0;
};

// Every running process (zombies left out) with its parent and start time, keyed by pid.
std::unordered_map<std::uint32_t, Found> running_processes() {
  std::unordered_map<std::uint32_t, Found> processes;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return processes;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || *end != '\0' || pid > INT_MAX) continue;
    linux_proc::StatFields stat;
    if (!linux_proc::read_stat(static_cast<std::uint32_t>(pid), stat) || linux_proc::has_ended(stat)) continue;
    processes.emplace(static_cast<std::uint32_t>(pid), Found{stat.parent_pid, stat.start_ticks});
  }
  ::closedir(proc);
  return processes;
}

// The same tree from one snapshot of every process's parent link.
std::vector<Member> tree_from_snapshot(const Member& target) {
  const auto processes = running_processes();
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children;
  for (const auto& [pid, found] : processes) {
    if (pid != found.parent) children[found.parent].push_back(pid);
  }
  std::vector<Member> tree{target};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto listed = children.find(tree[i].pid);
    if (listed == children.end()) continue;
    for (std::uint32_t child : listed->second) {
      if (child != target.pid) tree.push_back(Member{child, processes.at(child).start_ticks});
    }
    children.erase(listed);  // a loop in the links cannot repeat a pid
  }
  return tree;
}

// The two calls go through syscall(): the C library's declarations of them cannot be used from C++
// on every system this builds on.
int open_pid_descriptor(std::uint32_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

int send_through_descriptor(int fd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

// A pid file descriptor, closed when it goes away.
class PidHandle {
 public:
  explicit PidHandle(int fd) : fd_(fd) {}
  PidHandle(PidHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PidHandle& operator=(PidHandle&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  PidHandle(const PidHandle&) = delete;
  PidHandle& operator=(const PidHandle&) = delete;
  ~PidHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Whether the process behind the pid now is the one that was found.
bool still_the_one(const Member& member) {
  linux_proc::StatFields now;
  return linux_proc::read_stat(member.pid, now) && !linux_proc::has_ended(now) &&
         now.start_ticks == member.start_ticks;
}

// How opening one member went.
struct Opened {
  std::optional<PidHandle> handle;  // the process that was found, held
  int error = 0;                    // else why not: ESRCH when it has ended (or its pid was reused)
};

// Opens a member and checks, with the descriptor open, that it is still the process that was
// found: if the pid names another process now, the one the descriptor holds has ended, and the
// start time tells them apart. Where the system has no pid file descriptors, `error` is ENOSYS
// (or EPERM in a sandbox that forbids the call).
Opened open_checked(const Member& member) {
  const int fd = open_pid_descriptor(member.pid);
  if (fd < 0) return Opened{std::nullopt, errno};
  PidHandle handle(fd);
  if (!still_the_one(member)) return Opened{std::nullopt, ESRCH};
  return Opened{std::move(handle), 0};
}

std::string child_failure(std::uint32_t child, std::uint32_t target, int code) {
  return "o processo " + std::to_string(child) + " (filho de " + std::to_string(target) +
         ") nao pode ser encerrado: " + os_error_text(code);
}

}  // namespace

std::optional<Status> stop_process_tree(std::uint32_t pid) {
  // kill() reads 0 and negative numbers as process groups: only a real, listed pid is signalled.
  // pid 1 is the system's init: stopping it, and so everything below it, is never what was asked.
  if (pid == 1) return make_error(os_error_text(EPERM));
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX) || !is_listed_process(pid)) {
    return make_error(os_error_text(ESRCH));
  }
  linux_proc::StatFields stat;
  if (!linux_proc::read_stat(pid, stat) || linux_proc::has_ended(stat)) return make_error(os_error_text(ESRCH));
  const Member target{pid, stat.start_ticks};
  std::optional<std::vector<Member>> walked = tree_from_children(target);
  const std::vector<Member> tree = walked ? std::move(*walked) : tree_from_snapshot(target);

  // Every descriptor is opened (and its process checked) before the first signal, while the
  // parent links found still hold.
  std::vector<Opened> opened;
  opened.reserve(tree.size());
  for (const Member& member : tree) opened.push_back(open_checked(member));
  // A system without descriptors says so for the target, which was just found running: there
  // each process is signalled by its pid right after the same check.
  const bool without_descriptors = opened.front().error == ENOSYS || opened.front().error == EPERM;

  auto stop = [&](std::size_t i) -> int {
    if (without_descriptors) {
      if (!still_the_one(tree[i])) return ESRCH;
      return ::kill(static_cast<pid_t>(tree[i].pid), SIGKILL) == 0 ? 0 : errno;
    }
    if (!opened[i].handle) return opened[i].error;
    return send_through_descriptor(opened[i].handle->fd(), SIGKILL) == 0 ? 0 : errno;
  };

  if (int code = stop(0); code != 0) return make_error(os_error_text(code));
  std::optional<std::string> first_failure;
  for (std::size_t i = 1; i < tree.size(); ++i) {
    const int code = stop(i);
    if (code == 0 || code == ESRCH || first_failure) continue;  // ended already, or a failure already noted
    first_failure = child_failure(tree[i].pid, pid, code);
  }
  if (first_failure) return make_error(*first_failure);
  return ok_status();
}

}  // namespace corvane::platform
