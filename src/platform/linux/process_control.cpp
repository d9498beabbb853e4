// Stopping a process tree on Linux: the target's descendants from the kernel's lists of children
// (or, on a kernel without them, one snapshot of every parent link in /proc), then SIGKILL for
// the target and each of its descendants, the target first. SIGKILL cannot be caught, so nothing
// in the tree can react by starting the part already stopped again.

#include "platform/process_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/os_error.h"
#include "platform/linux/proc_file.h"

namespace corvane::platform {

namespace {

// The parent pid recorded in /proc/<pid>/stat, or -1 when the process has gone or does not read.
long read_parent_pid(const char* pid_text) {
  std::string path = std::string("/proc/") + pid_text + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[1024];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return -1;
  std::string_view stat(buf, static_cast<std::size_t>(n));
  // "pid (comm) state ppid ...": the name may hold blanks and parentheses, so look after the last ')'.
  auto close = stat.rfind(')');
  if (close == std::string_view::npos || close + 4 >= stat.size()) return -1;
  std::string_view rest = stat.substr(close + 2);  // "state ppid ..."
  auto blank = rest.find(' ');
  if (blank == std::string_view::npos) return -1;
  rest.remove_prefix(blank + 1);
  long ppid = 0;
  std::size_t i = 0;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) ppid = ppid * 10 + (rest[i] - '0');
  return i == 0 ? -1 : ppid;
}

// Every running process's parent, keyed by pid.
std::unordered_map<long, long> parent_links() {
  std::unordered_map<long, long> links;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return links;
  while (const dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    if (name[0] < '1' || name[0] > '9') continue;
    bool digits = true;
    for (const char* p = name; *p; ++p) digits = digits && *p >= '0' && *p <= '9';
    if (!digits) continue;
    long ppid = read_parent_pid(name);
    if (ppid >= 0) links.emplace(std::stol(name), ppid);
  }
  ::closedir(proc);
  return links;
}

// The target followed by all its descendants, parents before their children.
std::vector<long> tree_of(long target, const std::unordered_map<long, long>& links) {
  std::unordered_map<long, std::vector<long>> children;
  for (const auto& [pid, ppid] : links) {
    if (pid != ppid) children[ppid].push_back(pid);
  }
  std::vector<long> tree{target};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto found = children.find(tree[i]);
    if (found == children.end()) continue;
    for (long child : found->second) {
      if (child != target) tree.push_back(child);
    }
    children.erase(found);  // a loop in the links cannot repeat a pid
  }
  return tree;
}

// Whether `pid` is a running process of its own (a thread group leader), not one of its threads:
// /proc answers for thread ids too, though it does not list them.
bool is_listed_process(long pid) {
  std::string status;
  if (!linux_proc::read_proc_file(("/proc/" + std::to_string(pid) + "/status").c_str(), status)) return false;
  auto at = status.find("\nTgid:");
  if (at == std::string::npos) return false;
  char* end = nullptr;
  return std::strtol(status.c_str() + at + 6, &end, 10) == pid;
}

// The children of every thread of `pid`, appended to `out`; false when the kernel keeps no such
// lists (or the process has gone).
bool append_children(long pid, std::vector<long>& out) {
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
      long child = std::strtol(p, &end, 10);
      if (end == p) break;
      out.push_back(child);
      p = end;
    }
  }
  ::closedir(tasks);
  return read_any;
}

// The target followed by all its descendants, parents before their children, walked down the
// kernel's lists of children; nothing when the kernel keeps none.
std::optional<std::vector<long>> tree_from_children(long target) {
  std::vector<long> tree{target};
  std::unordered_set<long> seen{target};
  std::vector<long> children;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    children.clear();
    if (!append_children(tree[i], children)) {
      if (i == 0) return std::nullopt;
      continue;  // a descendant that ended meanwhile has no children left to stop
    }
    for (long child : children) {
      if (seen.insert(child).second) tree.push_back(child);
    }
  }
  return tree;
}

}  // namespace

Status stop_process_tree(std::uint32_t pid) {
  // kill() reads 0 and negative numbers as process groups: only a real, listed pid is signalled.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return make_error(os_error_text(ESRCH));
  const long target = static_cast<long>(pid);
  if (!is_listed_process(target)) return make_error(os_error_text(ESRCH));

  std::optional<std::vector<long>> walked = tree_from_children(target);
  if (!walked) {
    const auto links = parent_links();
    if (links.find(target) == links.end()) return make_error(os_error_text(ESRCH));
    walked = tree_of(target, links);
  }
  const std::vector<long>& tree = *walked;
  if (::kill(static_cast<pid_t>(target), SIGKILL) != 0) return make_error(last_os_error_text());
  std::optional<std::string> first_failure;
  for (std::size_t i = 1; i < tree.size(); ++i) {
    if (::kill(static_cast<pid_t>(tree[i]), SIGKILL) == 0) continue;
    const int code = errno;
    if (code == ESRCH || first_failure) continue;  // ended already, or a failure already noted
    first_failure = "o processo " + std::to_string(tree[i]) + " (filho de " + std::to_string(target) +
                    ") nao pode ser encerrado: " + os_error_text(code);
  }
  if (first_failure) return make_error(*first_failure);
  return ok_status();
}

}  // namespace corvane::platform
