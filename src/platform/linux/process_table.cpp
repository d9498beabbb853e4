// The process table on Linux, read from /proc.
//
// Per process: /proc/<pid>/stat (the name, which is the text of /proc/<pid>/comm; the state, so
// that zombies are left out; the parent; processor ticks; start ticks; resident pages, the same
// figure as the second field of /proc/<pid>/statm); unless only the basics are asked for, the
// /proc/<pid>/exe link, and for the processes whose details are wanted /proc/<pid>/cmdline
// (arguments split at NUL) and the /proc/<pid>/cwd link. Machine-wide:
// /proc/stat (total processor ticks of all CPUs, the number of logical processors, boot time).

#include "platform/linux/proc_file.h"
#include "platform/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "common/text.h"

namespace corvane::platform {

namespace {

struct MachineTimes {
  std::uint64_t total_ticks = 0;     // all CPUs, idle included
  unsigned logical_processors = 0;   // the "cpuN" lines
  std::uint64_t boot_time = 0;       // seconds since 1970
};

MachineTimes read_machine_times() {
  MachineTimes m;
  std::string text;
  if (!linux_proc::read_proc_file("/proc/stat", text)) return m;
  for (std::string_view rest = text; !rest.empty();) {
    std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
    if (line.starts_with("cpu ")) {
      line.remove_prefix(4);
      // user nice system idle iowait irq softirq steal; guest and guest_nice (fields 9 and 10)
      // are already counted in user and nice.
      for (int field = 0; field < 8 && !line.empty(); ++field) m.total_ticks += linux_proc::take_number(line);
    } else if (line.starts_with("cpu")) {
      ++m.logical_processors;
    } else if (line.starts_with("btime ")) {
      line.remove_prefix(6);
      m.boot_time = linux_proc::take_number(line);
    }
  }
  return m;
}

std::vector<std::string> split_cmdline(const std::string& bytes) {
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    args.push_back(decode_utf8_lossy(std::string_view(bytes).substr(start, end - start)));
    start = end + 1;
  }
  return args;
}

std::optional<std::string> read_link(const char* path) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path, target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return decode_utf8_lossy(target);
    }
    target.resize(target.size() * 2);
  }
}

// The executable's path from the /proc/<pid>/exe link. The kernel marks a file that was replaced
// or removed since the start (an upgrade of a running program) with " (deleted)"; the path it
// had is what the caller wants.
std::optional<std::string> executable_path(const char* link) {
  auto path = read_link(link);
  constexpr std::string_view kDeleted = " (deleted)";
  if (path && path->ends_with(kDeleted)) path->resize(path->size() - kDeleted.size());
  return path;
}

long ticks_per_second() {
  static const long ticks = [] {
    long t = ::sysconf(_SC_CLK_TCK);
    return t > 0 ? t : 100;
  }();
  return ticks;
}

// The start time in whole seconds since 1970, the fraction dropped, as every reader of the table
// computes it.
std::uint64_t start_seconds(std::uint64_t boot_time, const linux_proc::StatFields& stat) {
  return boot_time + stat.start_ticks / static_cast<std::uint64_t>(ticks_per_second());
}

bool parse_pid(const char* name, std::uint32_t& pid) {
  if (*name == '\0') return false;
  std::uint64_t n = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(*p - '0');
    if (n > 0xFFFFFFFFu) return false;
  }
  pid = static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace

struct ProcessTable::State {
  std::vector<ProcessInfo> processes;
  // Processor ticks of each process at the previous refresh, keyed by pid and start ticks so
  // that a reused pid counts as a new process.
  std::map<std::pair<std::uint32_t, std::uint64_t>, std::uint64_t> previous_ticks;
  std::uint64_t previous_total_ticks = 0;
  bool refreshed = false;
};

ProcessTable::ProcessTable() : state_(new State) {}

ProcessTable::~ProcessTable() { delete state_; }

void ProcessTable::refresh() { refresh_with(Detail::everything, nullptr); }

void ProcessTable::refresh(const ProcessDetailFilter& read_details) { refresh_with(Detail::filtered, &read_details); }

void ProcessTable::refresh_basics() { refresh_with(Detail::basics, nullptr); }

void ProcessTable::refresh_with(Detail detail, const ProcessDetailFilter* read_details) {
  static const std::uint64_t page_size = [] {
    long p = ::sysconf(_SC_PAGESIZE);
    return static_cast<std::uint64_t>(p > 0 ? p : 4096);
  }();

  const MachineTimes machine = read_machine_times();
  const bool first = !state_->refreshed;
  const std::uint64_t machine_delta =
      machine.total_ticks > state_->previous_total_ticks ? machine.total_ticks - state_->previous_total_ticks : 0;
  const unsigned processors = machine.logical_processors > 0 ? machine.logical_processors : 1;

  std::vector<ProcessInfo> processes;
  std::map<std::pair<std::uint32_t, std::uint64_t>, std::uint64_t> ticks;

  DIR* proc = ::opendir("/proc");
  if (proc != nullptr) {
    std::string text;
    std::string own_path;
    char path[64];
    while (const dirent* entry = ::readdir(proc)) {
      std::uint32_t pid = 0;
      if (!parse_pid(entry->d_name, pid)) continue;

      linux_proc::StatFields stat;
      // A process whose stat cannot be read has ended since the listing, and a zombie has ended
      // too (only its parent has not collected its status yet): both are dropped.
      if (!linux_proc::read_stat(pid, stat) || linux_proc::has_ended(stat)) continue;

      // A process whose main thread has ended runs on in its other threads, which show its files.
      const std::string folder =
          linux_proc::ended_state(stat.state) ? linux_proc::live_folder(pid, stat) : std::string();
      std::uint64_t resident_pages = stat.resident_pages;
      if (!folder.empty()) {
        linux_proc::StatFields thread;
        if (linux_proc::read_proc_file((folder + "/stat").c_str(), text) && linux_proc::parse_stat(text, thread)) {
          resident_pages = thread.resident_pages;
        }
      }
      auto file_of = [&](const char* name) {
        if (folder.empty()) {
          std::snprintf(path, sizeof path, "/proc/%u/%s", pid, name);
          return std::string_view(path);
        }
        return std::string_view(own_path = folder + "/" + name);
      };

      ProcessInfo info;
      info.pid = pid;
      if (stat.parent_pid != 0) info.parent_pid = stat.parent_pid;
      info.name = decode_utf8_lossy(stat.name);
      if (detail != Detail::basics) {
        info.executable = executable_path(file_of("exe").data());
        if (detail == Detail::everything || (*read_details)(info)) {
          if (linux_proc::read_proc_file(file_of("cmdline").data(), text)) info.args = split_cmdline(text);
          info.cwd = read_link(file_of("cwd").data());
        }
      }
      info.start_time = start_seconds(machine.boot_time, stat);
      info.memory_bytes = resident_pages * page_size;

      auto key = std::make_pair(pid, stat.start_ticks);
      ticks.emplace(key, stat.cpu_ticks);
      if (!first && machine_delta > 0) {
        // A process first seen now started after the previous refresh: all its time is new.
        auto previous = state_->previous_ticks.find(key);
        std::uint64_t before = previous != state_->previous_ticks.end() ? previous->second : 0;
        std::uint64_t used = stat.cpu_ticks > before ? stat.cpu_ticks - before : 0;
        info.cpu_percent = static_cast<float>(static_cast<double>(used) / static_cast<double>(machine_delta) *
                                              100.0 * static_cast<double>(processors));
      }
      processes.push_back(std::move(info));
    }
    ::closedir(proc);
  }

  state_->processes = std::move(processes);
  state_->previous_ticks = std::move(ticks);
  state_->previous_total_ticks = machine.total_ticks;
  state_->refreshed = true;
}

const std::vector<ProcessInfo>& ProcessTable::processes() const { return state_->processes; }

std::uint32_t current_pid() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<ProcessInfo> find_process(std::uint32_t pid) {
  linux_proc::StatFields stat;
  if (pid == 0 || !linux_proc::read_stat(pid, stat) || linux_proc::has_ended(stat) ||
      !linux_proc::is_thread_group_leader(pid)) {
    return std::nullopt;
  }
  ProcessInfo info;
  info.pid = pid;
  if (stat.parent_pid != 0) info.parent_pid = stat.parent_pid;
  info.name = decode_utf8_lossy(stat.name);
  const std::string folder = linux_proc::live_folder(pid, stat);
  info.executable = executable_path((folder + "/exe").c_str());
  std::string text;
  if (linux_proc::read_proc_file((folder + "/cmdline").c_str(), text)) info.args = split_cmdline(text);
  info.start_time = start_seconds(read_machine_times().boot_time, stat);
  return info;
}

}  // namespace corvane::platform
