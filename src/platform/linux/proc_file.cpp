/*
 * Reads /proc text files whole and pulls the fields the facilities use out of /proc/<pid>/stat.
 * read_proc_text reads until end of file, and parse_stat walks the stat fields after the name with
 * take_number and skip_field, which both consume a string_view in place. read_stat_checked and
 * check_thread_group_leader report a vanished file as ESRCH. live_folder reuses parse_stat on each
 * thread's stat to find one still running.
 */
#include "platform/linux/proc_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace corvane::platform::linux_proc {

// For " 42 7" this skips the blank, returns 42 and leaves " 7"; with no digit it returns 0 and
// only the blanks are dropped.
std::uint64_t take_number(std::string_view& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::uint64_t n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    n = n * 10 + static_cast<std::uint64_t>(s[i] - '0');
    ++i;
  }
  s.remove_prefix(i);
  return n;
}

namespace {

// Skips one blank-separated field.
void skip_field(std::string_view& s) {
  // For " R 1" this drops " R" and leaves " 1", ready for take_number.
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  while (i < s.size() && s[i] != ' ') ++i;
  s.remove_prefix(i);
}

}  // namespace

int read_proc_text(const char* path, std::string& out) {
  out.clear();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buf[65536];
  int failure = 0;
  // Reading until read() returns 0 collects the whole text whatever size the file reports.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read cut short by a signal is retried, not reported as a failure.
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return failure;
}

bool read_proc_file(const char* path, std::string& out) { return read_proc_text(path, out) == 0; }

bool parse_stat(std::string_view text, StatFields& out) {
  // "pid (name) state ppid ...": the name may hold blanks and parentheses, so it ends at the
  // last ")".
  std::size_t open = text.find('(');
  std::size_t close = text.rfind(')');
  // The state sits at close + 2, after ") ": for "1 (a) S", close is 4, and 6 < 7 lets it through.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      close + 2 >= text.size()) {
    return false;
  }
  out.name.assign(text.substr(open + 1, close - open - 1));
  std::string_view s = text.substr(close + 2);
  out.state = s.front();                                          // 3 state
  skip_field(s);
  out.parent_pid = static_cast<std::uint32_t>(take_number(s));    // 4 ppid
  // Fields are numbered from 1 as in the stat layout, so nine skips pass fields 5 to 13.
  for (int f = 5; f <= 13; ++f) skip_field(s);                    // 5..13
  std::uint64_t utime = take_number(s);                           // 14
  std::uint64_t stime = take_number(s);                           // 15
  for (int f = 16; f <= 19; ++f) skip_field(s);                   // 16..19
  out.num_threads = take_number(s);                               // 20 num_threads
  skip_field(s);                                                  // 21
  out.start_ticks = take_number(s);                               // 22 starttime
  skip_field(s);                                                  // 23 vsize
  out.resident_pages = take_number(s);                            // 24 rss
  out.cpu_ticks = utime + stime;
  return true;
}

bool read_stat(std::uint32_t pid, StatFields& out) { return read_stat_checked(pid, out) == 0; }

int read_stat_checked(std::uint32_t pid, StatFields& out) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
  std::string text;
  // A file gone mid-read means the process has gone, whichever of the two errors came.
  if (int code = read_proc_text(path, text); code != 0) return gone_error(code) ? ESRCH : code;
  // A process that ends while its file is read can yield empty text.
  if (text.empty()) return ESRCH;
  return parse_stat(text, out) ? 0 : EIO;
}

bool is_thread_group_leader(std::uint32_t pid) { return check_thread_group_leader(pid) == 0; }

int check_thread_group_leader(std::uint32_t pid) {
  std::string status;
  if (int code = read_proc_text(("/proc/" + std::to_string(pid) + "/status").c_str(), status); code != 0) {
    return gone_error(code) ? ESRCH : code;
  }
  auto at = status.find("\nTgid:");
  if (at == std::string::npos) return ESRCH;
  char* end = nullptr;
  // The 6 steps past "\nTgid:", and strtol skips the tab before the number; only the leader's Tgid
  // equals its own pid.
  return std::strtol(status.c_str() + at + 6, &end, 10) == static_cast<long>(pid) ? 0 : ESRCH;
}

std::string live_folder(std::uint32_t pid, const StatFields& stat) {
  const std::string own = "/proc/" + std::to_string(pid);
  if (!ended_state(stat.state)) return own;
  const std::string tasks = own + "/task";
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return own;
  std::string found = own;
  std::string text;
  while (const dirent* entry = ::readdir(folder)) {
    // Only numeric entries name threads, so "." and ".." are skipped.
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string task = tasks + "/" + entry->d_name;
    StatFields thread;
    // The first thread found still running wins; with none, the process's own folder is returned.
    if (read_proc_file((task + "/stat").c_str(), text) && parse_stat(text, thread) && !ended_state(thread.state)) {
      found = task;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

}  // namespace corvane::platform::linux_proc
