// Prints the time and peak memory of the back end's readers on huge, endless and hostile input:
// a log that keeps growing and a file that reports size 0 but yields data (tail_log), large
// registry, kill-history and protected files, the registry match against long command lines, and
// the UTF-8 check of a text past 2 GiB. Each case runs in a child process of its own under a 4 GiB
// address-space limit and a 120 s time limit, so a reader that does not stay bounded ends as
// "failed" instead of taking the machine's memory; the figures are the child's wall time and peak
// resident memory. Compare the figures within one run: the machine is shared.

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "actions/log_tail.h"
#include "common/text.h"
#include "inventory/registry.h"
#include "inventory/scan.h"
#include "stores/kill_history.h"
#include "stores/protected_list.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr rlim_t kAddressLimit = rlim_t{4} << 30;
constexpr unsigned kTimeLimitSeconds = 120;

bool write_text(const fs::path& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// A registry of about `bytes` bytes, entries keyed by project folders.
std::string registry_text(std::size_t bytes) {
  std::string text = "{\n";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ",\n";
    const std::string folder = "C:\\\\proj\\\\app" + std::to_string(i);
    text += "  \"" + folder + "\": {\"pid\": " + std::to_string(100000 + i) +
            ", \"port\": 3000, \"cmd\": \"npm run dev -- --port 3000\", \"log\": \"" + folder +
            "\\\\dev.log\", \"startedAt\": \"2024-05-01 10:00\"}";
  }
  return text + "\n}";
}

// A kill history of about `bytes` bytes in the file's own pretty form.
std::string history_text(std::size_t bytes) {
  std::string text = "[";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ",";
    text += "\n  {\n    \"command\": \"node.exe\",\n    \"folder\": \"C:\\\\proj\\\\app" + std::to_string(i) +
            "\",\n    \"pid\": " + std::to_string(i % 100000) +
            ",\n    \"memory_freed_bytes\": 123456789,\n    \"timestamp_epoch\": 1700000000\n  }";
  }
  return text + "\n]";
}

// A protected list of about `bytes` bytes of distinct folders.
std::string protected_text(std::size_t bytes) {
  std::string text = "{\n  \"folders\": [";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ",";
    text += "\n    \"C:\\\\proj\\\\folder" + std::to_string(i) + "\"";
  }
  return text + "\n  ],\n  \"pids\": []\n}";
}

// An array of numbers of about `bytes` bytes: a member that no record declares.
std::string numbers_text(std::size_t bytes) {
  std::string text = "[";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ",";
    text += std::to_string(i % 1000);
  }
  return text + "]";
}

// The three data files, each about `bytes` bytes, most of it undeclared arrays of numbers.
std::string registry_with_undeclared(std::size_t bytes) {
  std::string text = "{";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ",";
    text += "\"C:\\\\proj\\\\app" + std::to_string(i) + "\": {\"pid\": " + std::to_string(100000 + i) +
            ", \"cmd\": \"npm run dev\", \"startedAt\": \"hoje\", \"samples\": " + numbers_text(bytes / 8) + "}";
  }
  return text + "}";
}

std::string history_with_undeclared(std::size_t bytes) {
  std::string text = "[";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ",";
    text += "{\"command\": \"node\", \"samples\": " + numbers_text(bytes / 64) + ", \"timestamp_epoch\": 1}";
  }
  return text + "]";
}

std::string protected_with_undeclared(std::size_t bytes) {
  return "{\"folders\": [\"C:\\\\proj\"], \"samples\": " + numbers_text(bytes) + ", \"pids\": [1]}";
}

// A registry entry whose undeclared member nests `depth` levels, each holding a number beyond a double.
std::string registry_with_deep_undeclared(std::size_t depth) {
  std::string text = "{\"app\": {\"pid\": 1, \"cmd\": \"x\", \"startedAt\": \"y\", \"deep\": ";
  for (std::size_t i = 0; i < depth; ++i) text += "[1e400,";
  text += "0";
  text += std::string(depth, ']');
  return text + "}, \"other\": [2, null, \"x\", null, \"y\"]}";
}

// "<peak> / <file> = <ratio>x" for a case run in a child whose peak the report shows.
std::string file_note(const fs::path& file) {
  return "file " + std::to_string(fs::file_size(file) >> 10) + " KiB";
}

corvane::platform::ProcessInfo node_process(std::uint32_t pid, std::vector<std::string> args) {
  corvane::platform::ProcessInfo p;
  p.pid = pid;
  p.name = "node";
  p.args = std::move(args);
  return p;
}

// What a case prints besides time and memory.
using Case = std::function<std::string()>;

struct Outcome {
  bool finished = false;
  std::string note;
  double seconds = 0;
  long peak_kib = 0;
};

Outcome run_isolated(const Case& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  auto start = Clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    rlimit as{kAddressLimit, kAddressLimit};
    ::setrlimit(RLIMIT_AS, &as);
    ::alarm(kTimeLimitSeconds);
    std::string note;
    try {
      note = body();
    } catch (const std::exception& e) {
      note = std::string("failed: ") + e.what();
    }
    (void)!::write(fds[1], note.data(), note.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string note;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) note.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  Outcome out;
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  out.peak_kib = usage.ru_maxrss;
  out.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  out.note = out.finished ? note
             : WIFSIGNALED(status) ? "failed: signal " + std::string(strsignal(WTERMSIG(status)))
                                   : "failed: exit " + std::to_string(WEXITSTATUS(status));
  return out;
}

void report(const char* name, const Case& body) {
  Outcome o = run_isolated(body);
  std::printf("%-58s %9.2f s %9.1f MiB  %s\n", name, o.seconds, static_cast<double>(o.peak_kib) / 1024.0,
              o.note.c_str());
  std::fflush(stdout);
}

std::string registry_case(const fs::path& folder) {
  // One scan's registry work: load the file and match 200 recognised processes.
  auto start = Clock::now();
  corvane::RegistryMap registry = corvane::load_registry(folder);
  std::vector<corvane::platform::ProcessInfo> processes;
  for (std::uint32_t pid = 1; pid <= 200; ++pid) processes.push_back(node_process(pid, {"node", "server.js"}));
  auto rows = corvane::build_process_rows(processes, registry, {}, '\\');
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return std::to_string(registry.size()) + " entries, " + std::to_string(rows.size()) + " rows, " +
         std::to_string(static_cast<int>(ms)) + " ms";
}

std::string match_case(std::size_t keys, std::size_t argument_bytes) {
  // Keys of distinct lengths, none of which occurs in the long argument.
  corvane::RegistryMap registry;
  for (std::size_t i = 1; i <= keys; ++i) {
    registry.emplace_back("/srv/" + std::string(i, 'k') + "/app",
                          corvane::RegistryEntry{static_cast<std::uint32_t>(900000 + i), std::nullopt, "dev",
                                                 std::nullopt, "t"});
  }
  std::vector<corvane::platform::ProcessInfo> processes = {
      node_process(1, {"node", std::string(argument_bytes, 'y')})};
  auto start = Clock::now();
  auto rows = corvane::build_process_rows(processes, registry, {}, '/');
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return "match " + std::to_string(static_cast<int>(ms)) + " ms, " + (rows[0].registry_key ? "matched" : "untracked");
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("corvane-hostile-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("%-58s %11s %13s  %s\n", "case", "wall", "peak RSS", "result");

  report("tail_log, a log growing while it is read", [&] {
    const fs::path log = dir / "growing.log";
    write_text(log, std::string(1 << 20, 'x') + "\n");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      FILE* f = std::fopen(log.c_str(), "ab");
      const std::string block = [] {
        std::string b;
        while (b.size() < (1 << 20)) b += "some line\n";
        return b;
      }();
      // At most 3 GiB, so that a reader that never stops ends with the disk intact.
      for (int i = 0; i < 3072 && !stop; ++i) std::fwrite(block.data(), 1, block.size(), f);
      std::fclose(f);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto tail = corvane::read_log_tail(log.string(), ~std::uint64_t{0});
    stop = true;
    writer.join();
    return tail.ok() ? std::to_string(tail.value().size()) + " bytes of text" : "error: " + tail.error();
  });

  report("tail_log, /proc/self/pagemap (size 0, yields data)", [&] {
    auto tail = corvane::read_log_tail("/proc/self/pagemap", ~std::uint64_t{0});
    return tail.ok() ? std::to_string(tail.value().size()) + " bytes of text" : "error: " + tail.error();
  });

  for (std::size_t mib : {12, 21, 158}) {
    const fs::path folder = dir / ("registry-" + std::to_string(mib));
    fs::create_directories(folder);
    write_text(corvane::registry_path(folder), registry_text(mib << 20));
    const std::string name = "registry of " + std::to_string(mib) + " MiB: load and match 200 processes";
    report(name.c_str(), [&] { return registry_case(folder); });
    fs::remove_all(folder);
  }

  for (std::size_t mib : {12, 150}) {
    const fs::path folder = dir / ("history-" + std::to_string(mib));
    fs::create_directories(folder);
    write_text(corvane::kill_history_path(folder), history_text(mib << 20));
    const std::string name = "kill history of " + std::to_string(mib) + " MiB: get_kill_history";
    report(name.c_str(), [&] {
      auto reply = corvane::get_kill_history(folder);
      return std::to_string(reply.items().size()) + " records";
    });
    fs::remove_all(folder);
  }

  {
    const fs::path folder = dir / "protected";
    fs::create_directories(folder);
    write_text(corvane::protected_list_path(folder), protected_text(1200 << 10));
    report("protected list of 1.2 MiB: load", [&] {
      auto list = corvane::load_protected(folder);
      return std::to_string(list.folders.size()) + " folders";
    });
    fs::remove_all(folder);
  }

  // Members that no record declares: read as well-formed JSON and skipped without being built, so
  // the peak stays a small multiple of the file (the program itself takes a few MiB).
  {
    const fs::path folder = dir / "undeclared";
    fs::create_directories(folder);
    write_text(corvane::registry_path(folder), registry_with_undeclared(12 << 20));
    report("registry of 12 MiB, undeclared arrays of numbers: load", [&] {
      auto map = corvane::load_registry(folder);
      return std::to_string(map.size()) + " entries, " + file_note(corvane::registry_path(folder));
    });
    write_text(corvane::registry_path(folder), registry_with_undeclared(4 << 20));
    report("registry of 4 MiB, the same: remove one entry (pretty rewrite)", [&] {
      auto removed = corvane::remove_registry_entry(folder, "C:\\proj\\app0");
      return (removed.ok() ? std::string("removed, ") : "error: " + removed.error() + ", ") +
             "written " + file_note(corvane::registry_path(folder));
    });
    write_text(corvane::kill_history_path(folder), history_with_undeclared(12 << 20));
    report("kill history of 12 MiB, undeclared arrays of numbers: load", [&] {
      auto records = corvane::load_kill_history(folder);
      return std::to_string(records.size()) + " records, " + file_note(corvane::kill_history_path(folder));
    });
    write_text(corvane::protected_list_path(folder), protected_with_undeclared(12 << 20));
    report("protected list of 12 MiB, an undeclared array of numbers: load", [&] {
      auto list = corvane::load_protected_strict(folder);
      return (list.ok() ? std::to_string(list.value().folders.size()) + " folder, " : "error: " + list.error() + ", ") +
             file_note(corvane::protected_list_path(folder));
    });
    write_text(corvane::registry_path(folder), registry_with_deep_undeclared(1'000'000));
    report("registry, an undeclared value 1,000,000 levels deep: load", [&] {
      auto map = corvane::load_registry(folder);
      return std::to_string(map.size()) + " entries, " + file_note(corvane::registry_path(folder));
    });
    fs::remove_all(folder);
  }

  report("match: 1,000 keys of distinct lengths, 131,000-byte argument", [] { return match_case(1000, 131000); });
  report("match: 50 keys, 2 MB command line", [] { return match_case(50, 2000000); });

  report("UTF-8 check of 2 GiB + 64 bytes, 'é' at both ends", [] {
    std::string text((std::size_t{1} << 31) + 64, 'a');
    text.replace(1, 2, "\xc3\xa9");
    text.replace(text.size() - 10, 2, "\xc3\xa9");
    std::string note = corvane::is_valid_utf8(text) ? "valid (right)" : "invalid (wrong)";
    text.back() = '\xff';
    note += corvane::is_valid_utf8(text) ? "; with a bad last byte valid (wrong)" : "; with a bad last byte invalid (right)";
    return note;
  });

  fs::remove_all(dir);
  return 0;
}
