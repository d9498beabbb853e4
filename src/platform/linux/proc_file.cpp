#include "platform/linux/proc_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace corvane::platform::linux_proc {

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
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  while (i < s.size() && s[i] != ' ') ++i;
  s.remove_prefix(i);
}

}  // namespace

bool read_proc_file(const char* path, std::string& out) {
  out.clear();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool parse_stat(std::string_view text, StatFields& out) {
  // "pid (name) state ppid ...": the name may hold blanks and parentheses, so it ends at the
  // last ")".
  std::size_t open = text.find('(');
  std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      close + 2 >= text.size()) {
    return false;
  }
  out.name.assign(text.substr(open + 1, close - open - 1));
  std::string_view s = text.substr(close + 2);
  out.state = s.front();                                          // 3 state
  skip_field(s);
  out.parent_pid = static_cast<std::uint32_t>(take_number(s));    // 4 ppid
  for (int f = 5; f <= 13; ++f) skip_field(s);                    // 5..13
  std::uint64_t utime = take_number(s);                           // 14
  std::uint64_t stime = take_number(s);                           // 15
  for (int f = 16; f <= 21; ++f) skip_field(s);                   // 16..21
  out.start_ticks = take_number(s);                               // 22 starttime
  skip_field(s);                                                  // 23 vsize
  out.resident_pages = take_number(s);                            // 24 rss
  out.cpu_ticks = utime + stime;
  return true;
}

bool read_stat(std::uint32_t pid, StatFields& out) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
  std::string text;
  return read_proc_file(path, text) && parse_stat(text, out);
}

}  // namespace corvane::platform::linux_proc
