// Stopping a process tree on Linux: the tree is first held still, then ended.
//
// 1. Every member, the target first, is stopped from running (SIGSTOP) as soon as it is found, and
//    once all its threads have stopped, its children are read from the kernel's lists of children
//    of each of its threads. A fork under way when the signal came completes before its thread
//    stops, and a stopped thread forks no more, so the list read then is final for that member.
//    What the walk cannot see is a process that left the tree before the walk reached its parent:
//    a child that forks and exits at once leaves its own child to init (or a subreaper), outside
//    the tree, and that one runs on. On a kernel without those lists, snapshots of every
//    process's parent are taken instead, each once every member found so far has stopped, until
//    one finds no new member.
// 2. Every member gets SIGKILL, the target first. SIGKILL cannot be caught, and it ends a stopped
//    process as well. When the target itself cannot be ended, every member is let run again and
//    the stop fails: nothing is left held still.
// 3. The stop then waits until each member has ended. One that still runs when the time is up,
//    a member that could not be looked at, or a walk that could not be finished in time, makes
//    the stop fail with a text that says so. Only "no such process" counts as ended.
//
// Every member is noted with its pid and start time when it is found, which name it alone. Each
// signal goes through a pid file descriptor opened for that one signal and closed right after: with
// the descriptor open, the process behind the pid is checked to be still the one found (same start
// time, not ended), so a pid that was freed and taken by an unrelated process meanwhile is never
// signalled. What the stop holds open does not grow with the tree: a tree of any size is stopped
// with a few descriptors. Where no descriptor can be had (an old kernel, a sandbox), the member is
// signalled by its pid right after the same check.

#include "platform/process_control.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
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

// The stops under way in this process, and whether the program has begun to end. Never destroyed:
// a stop may still run while the process's static objects go.
struct StopsUnderWay {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  bool ending = false;
};

StopsUnderWay& stops_under_way() {
  static auto* stops = new StopsUnderWay;
  return *stops;
}

// Counts one stop as under way for its lifetime; not admitted once the program ends.
class StopTicket {
 public:
  StopTicket() {
    StopsUnderWay& stops = stops_under_way();
    std::lock_guard lock(stops.mutex);
    admitted_ = !stops.ending;
    if (admitted_) ++stops.running;
  }
  ~StopTicket() {
    if (!admitted_) return;
    StopsUnderWay& stops = stops_under_way();
    std::lock_guard lock(stops.mutex);
    if (--stops.running == 0) stops.idle.notify_all();
  }
  StopTicket(const StopTicket&) = delete;
  StopTicket& operator=(const StopTicket&) = delete;
  bool admitted() const { return admitted_; }

 private:
  bool admitted_ = false;
};

// The two calls go through syscall(): the C library's declarations of them cannot be used from C++
// on every system this builds on.
int open_pid_descriptor(std::uint32_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

int send_through_descriptor(int fd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

// One process of the tree as it was found: with its start time, its pid names it alone.
struct Member {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;
};

// Looks at a member now: 0 while it runs, ESRCH once it has ended (or its pid names another process
// now), or the error that kept it from being looked at.
int look(const Member& member) {
  linux_proc::StatFields now;
  if (int code = linux_proc::read_stat_checked(member.pid, now); code != 0) return code;
  return linux_proc::has_ended(now) || now.start_ticks != member.start_ticks ? ESRCH : 0;
}

// Sends `signal` to a member; 0, ESRCH when it has ended, or the error. The descriptor is opened
// first and the member looked at with it open: when the pid still names the member then, the
// descriptor holds the member, whatever happens to the pid afterwards.
int send(const Member& member, int signal) {
  const int fd = open_pid_descriptor(member.pid);
  if (fd < 0 && errno == ESRCH) return ESRCH;
  int code = look(member);
  if (code == 0) {
    if (fd >= 0) {
      code = send_through_descriptor(fd, signal) == 0 ? 0 : errno;
    } else {
      code = ::kill(static_cast<pid_t>(member.pid), signal) == 0 ? 0 : errno;
    }
  }
  if (fd >= 0) ::close(fd);
  return code;
}

// send() to a member the stop holds still, SIGKILL or SIGCONT: a failure to look at it (no
// descriptor or memory to spare just then) is tried again until `deadline`, so that it is not left
// stopped for want of a descriptor; a refusal of the signal itself is final.
int send_to_held(const Member& member, int signal, Clock::time_point deadline) {
  for (;;) {
    const int code = send(member, signal);
    if (code == 0 || code == ESRCH || code == EPERM || code == EINVAL || Clock::now() > deadline) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Whether every thread of `pid` has stopped (or ended): 0 when so (or when the process has gone),
// EAGAIN while one still runs, or the error that kept them from being looked at. A thread in an
// uninterruptible wait (the parent of a vfork waiting for its child, a slow disk) stops only when
// the wait ends; with `waits_count` such a thread counts as held, since it runs no code of its own
// meanwhile.
int threads_held(std::uint32_t pid, bool waits_count) {
  const std::string task_folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = ::opendir(task_folder.c_str());
  if (tasks == nullptr) return linux_proc::gone_error(errno) ? 0 : errno;
  int result = 0;
  std::string text;
  linux_proc::StatFields stat;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    if (int code = linux_proc::read_proc_text((task_folder + "/" + entry->d_name + "/stat").c_str(), text); code != 0) {
      if (linux_proc::gone_error(code)) continue;  // a thread that ended meanwhile
      result = code;
      break;
    }
    if (!linux_proc::parse_stat(text, stat)) {
      if (text.empty()) continue;
      result = EIO;
      break;
    }
    const char state = stat.state;
    if (state == 'T' || state == 't' || linux_proc::ended_state(state)) continue;
    if (waits_count && state == 'D') continue;
    result = EAGAIN;
    break;
  }
  ::closedir(tasks);
  return result;
}

// Waits until every thread of a stopped member has stopped; uninterruptible waits count after a
// short while. 0, ETIMEDOUT when the deadline passes first, or the error of looking at them.
int wait_until_held(const Member& member, Clock::time_point deadline) {
  const auto waits_count_from = Clock::now() + std::chrono::milliseconds(100);
  for (;;) {
    const auto now = Clock::now();
    const int held = threads_held(member.pid, now >= waits_count_from);
    if (held != EAGAIN) return held;
    if (now > deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Whether the kernel keeps lists of each thread's children.
bool kernel_lists_children() {
  static const bool lists = ::access("/proc/thread-self/children", F_OK) == 0;
  return lists;
}

// The children of every thread of `pid`, appended to `out`: 0 (nothing appended for a process
// that has gone), or the error of reading them.
int append_children(std::uint32_t pid, std::vector<std::uint32_t>& out) {
  const std::string task_folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = ::opendir(task_folder.c_str());
  if (tasks == nullptr) return linux_proc::gone_error(errno) ? 0 : errno;
  int result = 0;
  std::string children;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string file = task_folder + "/" + entry->d_name + "/children";
    if (int code = linux_proc::read_proc_text(file.c_str(), children); code != 0) {
      if (linux_proc::gone_error(code)) continue;  // a thread that ended meanwhile
      result = code;
      break;
    }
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
  return result;
}

struct Found {
  std::uint32_t parent = 0;
  std::uint64_t start_ticks = 0;
};

// Every running process (ended ones left out) with its parent and start time, keyed by pid, into
// `processes`: 0, or the error of reading one that is still there.
int running_processes(std::unordered_map<std::uint32_t, Found>& processes) {
  processes.clear();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return errno;
  int result = 0;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || *end != '\0' || pid > INT_MAX) continue;
    linux_proc::StatFields stat;
    const int code = linux_proc::read_stat_checked(static_cast<std::uint32_t>(pid), stat);
    if (code == ESRCH) continue;
    if (code != 0) {
      result = code;
      break;
    }
    if (linux_proc::has_ended(stat)) continue;
    processes.emplace(static_cast<std::uint32_t>(pid), Found{stat.parent_pid, stat.start_ticks});
  }
  ::closedir(proc);
  return result;
}

// How a member other than the target is named in a failure: "o processo <pid> (filho de <target>)".
std::string member_text(std::uint32_t pid, std::uint32_t target) {
  std::string text = "o processo " + std::to_string(pid);
  if (pid != target) text += " (filho de " + std::to_string(target) + ")";
  return text;
}

std::string cannot_be_ended(std::uint32_t pid, std::uint32_t target, int code) {
  return member_text(pid, target) + " nao pode ser encerrado: " + os_error_text(code);
}

std::string cannot_be_examined(std::uint32_t pid, std::uint32_t target, int code) {
  return member_text(pid, target) + " nao pode ser examinado: " + os_error_text(code);
}

std::string still_running(std::uint32_t pid, std::uint32_t target) {
  return member_text(pid, target) + " continua rodando depois do kill";
}

// The members found so far, the target first, each held still (SIGSTOP) as it is added. The first
// failure other than an ended process is kept for the report.
class Tree {
 public:
  // `target` is held still already.
  explicit Tree(const Member& target) : members_{target}, seen_{target.pid} {}

  std::vector<Member>& members() { return members_; }
  std::uint32_t target() const { return members_.front().pid; }

  // Adds a child found under a stopped member, and stops it.
  void add(std::uint32_t child, std::uint64_t start_ticks) {
    if (!seen_.insert(child).second) return;
    const Member member{child, start_ticks};
    const int code = send(member, SIGSTOP);
    if (code == ESRCH) return;  // ended meanwhile: nothing of it is left to stop
    if (code != 0) {
      note(cannot_be_ended(child, target(), code));
      return;
    }
    members_.push_back(member);
  }

  // The children listed under one member: those that still run under it when read.
  void add_listed(const std::vector<std::uint32_t>& children, std::uint32_t parent) {
    for (std::uint32_t child : children) {
      if (seen_.contains(child)) continue;
      linux_proc::StatFields stat;
      const int code = linux_proc::read_stat_checked(child, stat);
      if (code == ESRCH) continue;
      if (code != 0) {
        note(cannot_be_examined(child, target(), code));
        continue;
      }
      if (linux_proc::has_ended(stat) || stat.parent_pid != parent) continue;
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

// Waits until a member is held, noting what kept it from being held; false when the walk must end
// there.
bool held(Tree& tree, const Member& member, Clock::time_point deadline) {
  const int code = wait_until_held(member, deadline);
  if (code != 0 && code != ETIMEDOUT) tree.note(cannot_be_examined(member.pid, tree.target(), code));
  return code == 0;
}

// Walks down the kernel's lists of children; true when every member was walked within the time.
bool walk_children(Tree& tree, Clock::time_point deadline) {
  std::vector<std::uint32_t> children;
  auto& members = tree.members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (Clock::now() > deadline || !held(tree, members[i], deadline)) return false;
    children.clear();
    const std::uint32_t parent = members[i].pid;
    if (int code = append_children(parent, children); code != 0) {
      tree.note(cannot_be_examined(parent, tree.target(), code));
      return false;
    }
    tree.add_listed(children, parent);
  }
  return true;
}

// The same from snapshots of every process's parent link, taken once every member found so far is
// stopped, until one finds no new member.
bool walk_snapshots(Tree& tree, Clock::time_point deadline) {
  std::size_t held_so_far = 0;
  std::unordered_map<std::uint32_t, Found> processes;
  for (int round = 0; round < kSnapshotRounds && Clock::now() <= deadline; ++round) {
    for (; held_so_far < tree.members().size(); ++held_so_far) {
      if (!held(tree, tree.members()[held_so_far], deadline)) return false;
    }
    if (int code = running_processes(processes); code != 0) {
      tree.note("a lista de processos nao pode ser lida: " + os_error_text(code));
      return false;
    }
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
    if (tree.members().size() == before) return true;
  }
  return false;
}

// Waits until a member that got SIGKILL has ended; the failure text when it has not by `deadline`.
std::optional<std::string> wait_until_ended(const Member& member, std::uint32_t target, Clock::time_point deadline) {
  for (;;) {
    const int code = look(member);
    if (code == ESRCH) return std::nullopt;
    if (Clock::now() > deadline) {
      return code == 0 ? still_running(member.pid, target) : cannot_be_examined(member.pid, target, code);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Holds the target still, walks and holds its tree, and ends every member.
Status stop_tree(std::uint32_t pid, const StopCheck& check) {
  // kill() reads 0 and negative numbers as process groups: only a real, listed pid is signalled.
  // pid 1 is the system's init: stopping it, and so everything below it, is never what was asked.
  if (pid == 1) return make_error(os_error_text(EPERM));
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return make_error(os_error_text(ESRCH));
  linux_proc::StatFields stat;
  if (int code = linux_proc::read_stat_checked(pid, stat); code != 0) {
    return make_error(code == ESRCH ? os_error_text(ESRCH) : cannot_be_examined(pid, pid, code));
  }
  if (linux_proc::has_ended(stat)) return make_error(os_error_text(ESRCH));
  if (int code = linux_proc::check_thread_group_leader(pid); code != 0) {
    return make_error(code == ESRCH ? os_error_text(ESRCH) : cannot_be_examined(pid, pid, code));
  }
  const Member target{pid, stat.start_ticks};
  if (check) {
    // Read, then checked to have been read from the same process.
    auto now = find_process(pid);
    if (int code = look(target); code != 0) {
      return make_error(code == ESRCH ? os_error_text(ESRCH) : cannot_be_examined(pid, pid, code));
    }
    if (!now) return make_error(cannot_be_examined(pid, pid, EIO));
    if (auto refusal = check(*now)) return make_error(*refusal);
  }
  if (int code = send(target, SIGSTOP); code != 0) {
    return make_error(code == ESRCH ? os_error_text(ESRCH) : cannot_be_ended(pid, pid, code));
  }

  Tree tree(target);
  const auto walk_deadline = Clock::now() + kWalkLimit;
  const bool complete =
      kernel_lists_children() ? walk_children(tree, walk_deadline) : walk_snapshots(tree, walk_deadline);

  // End them all, the target first. When the target cannot be ended, the tree is let run again as
  // it was; a child that cannot be ended is let run again on its own.
  const std::vector<Member>& members = tree.members();
  const auto signal_deadline = Clock::now() + kEndLimit;
  if (int code = send_to_held(members.front(), SIGKILL, signal_deadline); code != 0 && code != ESRCH) {
    for (const Member& member : members) (void)send_to_held(member, SIGCONT, signal_deadline);
    return make_error(cannot_be_ended(pid, pid, code));
  }
  std::vector<bool> killed(members.size(), true);
  for (std::size_t i = 1; i < members.size(); ++i) {
    const int code = send_to_held(members[i], SIGKILL, signal_deadline);
    if (code == 0 || code == ESRCH) continue;
    (void)send_to_held(members[i], SIGCONT, signal_deadline);
    killed[i] = false;
    tree.note(cannot_be_ended(members[i].pid, pid, code));
  }

  const auto end_deadline = Clock::now() + kEndLimit;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!killed[i]) continue;
    if (auto failure = wait_until_ended(members[i], pid, end_deadline)) return make_error(*failure);
  }
  if (tree.failure()) return make_error(*tree.failure());
  if (!complete) {
    return make_error("a arvore do processo " + std::to_string(pid) +
                      " nao pode ser percorrida por inteiro a tempo: parte dela pode continuar rodando");
  }
  return ok_status();
}

}  // namespace

std::optional<Status> stop_process_tree(std::uint32_t pid, const StopCheck& check) {
  StopTicket ticket;
  if (!ticket.admitted()) return make_error(kStopRefusedWhileEnding);
  return stop_tree(pid, check);
}

void finish_stops_before_exit() {
  StopsUnderWay& stops = stops_under_way();
  std::unique_lock lock(stops.mutex);
  stops.ending = true;
  stops.idle.wait(lock, [&] { return stops.running == 0; });
}

}  // namespace corvane::platform
