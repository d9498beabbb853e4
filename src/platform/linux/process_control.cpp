// Stopping a process tree on Linux: the tree is first held still, then ended.
//
// 1. Every member, the target first, is stopped from running (SIGSTOP) as soon as it is found, and
//    once all its threads have stopped, its children are read from the kernel's lists of children
//    of each of its threads. A fork under way when the signal came completes before its thread
//    stops, and a stopped thread forks no more, so the list read then is final: one walk down the
//    tree finds every member, also in a tree whose members keep forking. On a kernel without those
//    lists, snapshots of every process's parent are taken instead, each once every member found so
//    far has stopped, until one finds no new member.
// 2. Every member gets SIGKILL, the target first. SIGKILL cannot be caught, and it ends a stopped
//    process as well.
// 3. The stop then waits until each member has ended. One that still runs when the time is up,
//    or a walk that could not be finished in time, makes the stop fail with a text that says so.
//
// Every member is noted with its start time when it is found, and signalled through a pid file
// descriptor opened after that: with the descriptor open, the process behind the pid must still be
// the one found (same start time, not ended). A descriptor keeps naming its own process, so a pid
// that is freed and taken by an unrelated process meanwhile is never signalled. Where no descriptor
// can be had (an old kernel, a sandbox, no descriptors left), the member is signalled by its pid
// right after the same check.

#include "platform/process_control.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/os_error.h"
#include "platform/linux/proc_file.h"

namespace corvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long the walk may take, how many snapshot rounds it may need, and how long the members may
// take to end after SIGKILL.
constexpr auto kWalkLimit = std::chrono::seconds(6);
constexpr int kSnapshotRounds = 200;
constexpr auto kEndLimit = std::chrono::seconds(3);

// The two calls go through syscall(): the C library's declarations of them cannot be used from C++
// on every system this builds on.
int open_pid_descriptor(std::uint32_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

int send_through_descriptor(int fd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

// One process of the tree as it was found, and how it is reached.
struct Member {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;  // with the pid, names this one process
  int fd = -1;                    // its pid file descriptor, or -1: signalled by pid after a check
};

// Whether the process behind the pid now is the one that was found.
bool still_the_one(const Member& member) {
  linux_proc::StatFields now;
  return linux_proc::read_stat(member.pid, now) && !linux_proc::has_ended(now) &&
         now.start_ticks == member.start_ticks;
}

// Opens a member's descriptor and checks, with it open, that the pid still names the process
// found: if the pid names another process now, the one the descriptor holds has ended, and the
// start time tells them apart. 0, or ESRCH when it has ended (or its pid was reused).
int open_checked(Member& member) {
  const int fd = open_pid_descriptor(member.pid);
  const int error = fd < 0 ? errno : 0;
  if (!still_the_one(member)) {
    if (fd >= 0) ::close(fd);
    return ESRCH;
  }
  if (fd < 0 && error == ESRCH) return ESRCH;
  member.fd = fd;  // -1 where no descriptor can be had: the member goes by its pid
  return 0;
}

// Sends `signal` to a member; 0 or the error (ESRCH when it has ended).
int send(const Member& member, int signal) {
  if (member.fd >= 0) return send_through_descriptor(member.fd, signal) == 0 ? 0 : errno;
  if (!still_the_one(member)) return ESRCH;
  return ::kill(static_cast<pid_t>(member.pid), signal) == 0 ? 0 : errno;
}

bool has_ended(const Member& member) {
  if (member.fd >= 0) {
    pollfd polled{member.fd, POLLIN, 0};
    return ::poll(&polled, 1, 0) > 0;
  }
  return !still_the_one(member);
}

// Whether every thread of `pid` has stopped (or ended). A thread in an uninterruptible wait (the
// parent of a vfork waiting for its child, a slow disk) stops only when the wait ends; with
// `waits_count` such a thread counts as held, since it runs no code of its own meanwhile.
bool threads_held(std::uint32_t pid, bool waits_count) {
  const std::string task_folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = ::opendir(task_folder.c_str());
  if (tasks == nullptr) return true;  // gone
  bool held = true;
  std::string text;
  linux_proc::StatFields stat;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    if (!linux_proc::read_proc_file((task_folder + "/" + entry->d_name + "/stat").c_str(), text) ||
        !linux_proc::parse_stat(text, stat)) {
      continue;  // a thread that ended meanwhile
    }
    const char state = stat.state;
    if (state == 'T' || state == 't' || linux_proc::ended_state(state)) continue;
    if (waits_count && state == 'D') continue;
    held = false;
    break;
  }
  ::closedir(tasks);
  return held;
}

// Waits until every thread of a stopped member has stopped; uninterruptible waits count after a
// short while. False when the deadline passes first.
bool wait_until_held(const Member& member, Clock::time_point deadline) {
  const auto waits_count_from = Clock::now() + std::chrono::milliseconds(100);
  for (;;) {
    const auto now = Clock::now();
    if (threads_held(member.pid, now >= waits_count_from)) return true;
    if (now > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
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

struct Found {
  std::uint32_t parent = 0;
  std::uint64_t start_ticks = 0;
};

// Every running process (ended ones left out) with its parent and start time, keyed by pid.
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

std::string child_failure(std::uint32_t child, std::uint32_t target, int code) {
  return "o processo " + std::to_string(child) + " (filho de " + std::to_string(target) +
         ") nao pode ser encerrado: " + os_error_text(code);
}

// The members found so far, the target first, each held still (SIGSTOP) as it is added; their
// descriptors are closed with it. The first failure other than an ended process is kept for the
// report.
class Tree {
 public:
  // `target` is checked and opened already.
  explicit Tree(const Member& target) : members_{target}, seen_{target.pid} {}
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree() {
    for (const Member& m : members_) {
      if (m.fd >= 0) ::close(m.fd);
    }
  }

  std::vector<Member>& members() { return members_; }
  std::uint32_t target() const { return members_.front().pid; }

  // Adds a child found under a stopped member, and stops it.
  void add(std::uint32_t child, std::uint64_t start_ticks) {
    if (!seen_.insert(child).second) return;
    Member member{child, start_ticks, -1};
    if (open_checked(member) != 0) return;  // ended meanwhile: nothing of it is left to stop
    const int code = send(member, SIGSTOP);
    if (code != 0) {
      if (member.fd >= 0) ::close(member.fd);
      if (code != ESRCH) note(child_failure(child, target(), code));
      return;
    }
    members_.push_back(member);
  }

  // The children listed under one member: those that still run under it when read.
  void add_listed(const std::vector<std::uint32_t>& children, std::uint32_t parent) {
    for (std::uint32_t child : children) {
      if (seen_.contains(child)) continue;
      linux_proc::StatFields stat;
      if (!linux_proc::read_stat(child, stat) || linux_proc::has_ended(stat) || stat.parent_pid != parent) continue;
      add(child, stat.start_ticks);
    }
  }

  void note(std::string failure) {
    if (!failure_) failure_ = std::move(failure);
  }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  std::vector<Member> members_;
  std::unordered_set<std::uint32_t> seen_;
  std::optional<std::string> failure_;
};

// Walks down the kernel's lists of children; false when the kernel keeps none. `complete` tells
// whether every member was walked within the time.
bool walk_children(Tree& tree, Clock::time_point deadline, bool& complete) {
  std::vector<std::uint32_t> children;
  auto& members = tree.members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (Clock::now() > deadline) {
      complete = false;
      return true;
    }
    if (!wait_until_held(members[i], deadline)) {
      complete = false;
      return true;
    }
    children.clear();
    const std::uint32_t parent = members[i].pid;
    if (!append_children(parent, children)) {
      if (i == 0) return false;
      continue;  // a member that ended meanwhile has no children left to stop
    }
    tree.add_listed(children, parent);
  }
  complete = true;
  return true;
}

// The same from snapshots of every process's parent link, taken once every member found so far is
// stopped, until one finds no new member.
void walk_snapshots(Tree& tree, Clock::time_point deadline, bool& complete) {
  std::size_t held = 0;
  for (int round = 0; round < kSnapshotRounds && Clock::now() <= deadline; ++round) {
    for (; held < tree.members().size(); ++held) {
      if (!wait_until_held(tree.members()[held], deadline)) {
        complete = false;
        return;
      }
    }
    const auto processes = running_processes();
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children;
    for (const auto& [pid, found] : processes) {
      if (pid != found.parent) children[found.parent].push_back(pid);
    }
    const std::size_t before = tree.members().size();
    const std::vector<Member> members = tree.members();
    for (const Member& member : members) {
      auto listed = children.find(member.pid);
      if (listed == children.end()) continue;
      for (std::uint32_t child : listed->second) tree.add(child, processes.at(child).start_ticks);
    }
    if (tree.members().size() == before) {
      complete = true;
      return;
    }
  }
  complete = false;
}

std::string still_running(std::uint32_t pid, std::uint32_t target) {
  if (pid == target) return "o processo " + std::to_string(pid) + " continua rodando depois do kill";
  return "o processo " + std::to_string(pid) + " (filho de " + std::to_string(target) +
         ") continua rodando depois do kill";
}

}  // namespace

std::optional<Status> stop_process_tree(std::uint32_t pid, const StopCheck& check) {
  // kill() reads 0 and negative numbers as process groups: only a real, listed pid is signalled.
  // pid 1 is the system's init: stopping it, and so everything below it, is never what was asked.
  if (pid == 1) return make_error(os_error_text(EPERM));
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX) || !linux_proc::is_thread_group_leader(pid)) {
    return make_error(os_error_text(ESRCH));
  }
  linux_proc::StatFields stat;
  if (!linux_proc::read_stat(pid, stat) || linux_proc::has_ended(stat)) return make_error(os_error_text(ESRCH));

  Member target{pid, stat.start_ticks, -1};
  if (int code = open_checked(target); code != 0) return make_error(os_error_text(code));
  Tree tree(target);
  if (check) {
    // Read while the descriptor holds the process, and checked to be still the same one after.
    auto now = find_process(pid);
    if (!now || !still_the_one(target)) return make_error(os_error_text(ESRCH));
    if (auto refusal = check(*now)) return make_error(*refusal);
  }
  if (int code = send(target, SIGSTOP); code != 0) return make_error(os_error_text(code));

  const auto walk_deadline = Clock::now() + kWalkLimit;
  bool complete = false;
  if (!walk_children(tree, walk_deadline, complete)) walk_snapshots(tree, walk_deadline, complete);

  // End them all, the target first; a member that cannot be ended is let run again rather than
  // left stopped.
  auto& members = tree.members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const int code = send(members[i], SIGKILL);
    if (code == 0 || code == ESRCH) continue;
    (void)send(members[i], SIGCONT);
    if (i == 0) return make_error(os_error_text(code));
    tree.note(child_failure(members[i].pid, pid, code));
  }

  const auto end_deadline = Clock::now() + kEndLimit;
  for (const Member& member : members) {
    while (!has_ended(member)) {
      if (Clock::now() > end_deadline) return make_error(still_running(member.pid, pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (tree.failure()) return make_error(*tree.failure());
  if (!complete) {
    return make_error("a arvore do processo " + std::to_string(pid) +
                      " nao pode ser percorrida por inteiro a tempo: parte dela pode continuar rodando");
  }
  return ok_status();
}

}  // namespace corvane::platform
