// Prints the time and peak memory of the back end's readers on huge, endless and hostile input:
// a log that keeps growing and a file that reports size 0 but yields data (tail_log), large
// registry, kill-history and protected files, the registry match against long command lines and
// against a registry of 16 MiB, the protected list of 16 MiB in a toggle and in kill requests, the
// removal of a registry entry beside a deeply nested value, and the UTF-8 check of a text past
// 2 GiB. Each case runs in a child process of its own under a 4 GiB
// address-space limit and a 120 s time limit, so a reader that does not stay bounded ends as
// "failed" instead of taking the machine's memory; the figures are the child's wall time and peak
// resident memory. Compare the figures within one run: the machine is shared.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "actions/kill.h"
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

// A protected list of about `bytes` bytes of distinct folders, each `prefix` (as JSON text) and a
// number.
std::string protected_text(std::size_t bytes, const std::string& prefix = "C:\\\\proj\\\\folder") {
  std::string text = "{\n  \"folders\": [";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ",";
    text += "\n    \"" + prefix + std::to_string(i) + "\"";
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

// The key of entry `i` of the large registry: a project folder of 190 bytes whose last 171 are
// drawn at random, so that no two keys share more than their first few bytes after the folder.
std::string random_key(std::size_t i) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789-_";
  std::uint64_t state = 0x9E3779B97F4A7C15ull * (i + 1);
  std::string key = "/home/dev/projects/";
  while (key.size() < 190) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    key += letters[state % (sizeof letters - 1)];
  }
  return key;
}

// A registry of at most `bytes` bytes of entries keyed by random_key(0), random_key(1)...
std::string random_key_registry(std::size_t bytes, std::size_t* entries) {
  std::string text = "{";
  std::size_t i = 0;
  for (;; ++i) {
    std::string entry = std::string(i > 0 ? "," : "") + "\n  \"" + random_key(i) + "\": {\"pid\": " +
                        std::to_string(100000 + i) + ", \"cmd\": \"dev\", \"startedAt\": \"t\"}";
    if (text.size() + entry.size() + 2 > bytes) break;
    text += entry;
  }
  *entries = i;
  return text + "\n}";
}

// A registry of about 10 KB whose entry "/a" holds an undeclared array nested `depth` levels deep
// (written compactly, as another tool may write it), among entries in the file's own pretty form.
std::string registry_with_deep_entry(std::size_t depth) {
  std::string text = "{\n  \"/a\": {\n    \"pid\": 1,\n    \"cmd\": \"x\",\n    \"startedAt\": \"y\",\n    \"deep\": ";
  text += std::string(depth, '[') + std::string(depth, ']');
  text += "\n  }";
  for (const char* key : {"/b", "/c", "/d"}) {
    text += ",\n  \"" + std::string(key) + "\": {\n    \"pid\": 2,\n    \"port\": null,\n    \"cmd\": \"npm run dev\",\n"
            "    \"log\": null,\n    \"startedAt\": \"hoje\"\n  }";
  }
  return text + "\n}";
}

// The resident memory of this process in KiB: "VmRSS" now, or "VmHWM", its peak so far.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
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

// HOSTILE_ONLY=<text> runs only the cases whose name holds the text (and prepares no other).
bool wanted(std::string_view name) {
  const char* only = std::getenv("HOSTILE_ONLY");
  return only == nullptr || name.find(only) != std::string_view::npos;
}

void report(const char* name, const Case& body) {
  if (!wanted(name)) return;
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

// One scan's registry work on the registry of random keys in `folder`: load it, then match 200
// processes: 100 working below a key, 50 naming a key in their command line, 50 in no key. The
// match's own memory is the peak beyond what the loaded registry holds.
std::string large_registry_match_case(const fs::path& folder, std::size_t entries) {
  auto start = Clock::now();
  corvane::RegistryMap registry = corvane::load_registry(folder);
  const double load_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  ::malloc_trim(0);
  const long loaded_kib = status_kib("VmRSS");
  const long load_peak_kib = status_kib("VmHWM");
  std::vector<corvane::platform::ProcessInfo> processes;
  for (std::uint32_t n = 0; n < 200; ++n) {
    const std::string key = random_key(n * (entries / 200));
    corvane::platform::ProcessInfo p = node_process(n + 1, {"node", "server.js"});
    if (n < 100) {
      p.cwd = key + "/src";
    } else if (n < 150) {
      p.args = {"node", key + "/server.js"};
    } else {
      p.cwd = "/tmp/elsewhere";
    }
    processes.push_back(std::move(p));
  }
  start = Clock::now();
  auto rows = corvane::build_process_rows(processes, registry, {}, '/');
  const double match_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const auto registered = std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.registry_key.has_value(); });
  const long match_kib = std::max(0L, status_kib("VmHWM") - loaded_kib);
  const double file_kib = static_cast<double>(fs::file_size(corvane::registry_path(folder))) / 1024.0;
  char note[256];
  std::snprintf(note, sizeof note, "%zu entries, %ld registered; load %d ms (peak %.0f MiB), match %d ms, +%.0f MiB = %.1fx the file",
                registry.size(), static_cast<long>(registered), static_cast<int>(load_ms),
                static_cast<double>(load_peak_kib) / 1024.0, static_cast<int>(match_ms),
                static_cast<double>(match_kib) / 1024.0, static_cast<double>(match_kib) / file_kib);
  return note;
}

// A kill request of `count` targets against the protected list in `folder`: "docker" targets
// without a container id, so that each is refused right after its protected test. The memory is
// the peak beyond what the process held before the request.
std::string protected_kill_case(const fs::path& folder, std::size_t count) {
  std::vector<corvane::KillTarget> targets;
  for (std::size_t i = 0; i < count; ++i) {
    corvane::KillTarget t;
    t.kind = corvane::Kind::docker;
    t.pid = static_cast<std::uint32_t>(4'000'000'000u + i);  // beyond any pid
    t.folder = "/srv/unprotected-" + std::to_string(i);
    t.name = "c" + std::to_string(i);
    targets.push_back(std::move(t));
  }
  const long before_kib = status_kib("VmRSS");
  auto results = corvane::kill_processes(targets, folder);
  const long grown_kib = std::max(0L, status_kib("VmHWM") - before_kib);
  const auto refused = std::count_if(results.begin(), results.end(), [](const auto& r) {
    return !r.ok && r.error == std::string(corvane::kMissingContainerId);
  });
  const double file_kib = static_cast<double>(fs::file_size(corvane::protected_list_path(folder))) / 1024.0;
  char note[160];
  std::snprintf(note, sizeof note, "%ld of %zu past the protected test; +%.0f MiB = %.1fx the file",
                static_cast<long>(refused), count, static_cast<double>(grown_kib) / 1024.0,
                static_cast<double>(grown_kib) / file_kib);
  return note;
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
    const std::string name = "registry of " + std::to_string(mib) + " MiB: load and match 200 processes";
    if (!wanted(name)) continue;
    const fs::path folder = dir / ("registry-" + std::to_string(mib));
    fs::create_directories(folder);
    write_text(corvane::registry_path(folder), registry_text(mib << 20));
    report(name.c_str(), [&] { return registry_case(folder); });
    fs::remove_all(folder);
  }

  for (std::size_t mib : {12, 150}) {
    const std::string name = "kill history of " + std::to_string(mib) + " MiB: get_kill_history";
    if (!wanted(name)) continue;
    const fs::path folder = dir / ("history-" + std::to_string(mib));
    fs::create_directories(folder);
    write_text(corvane::kill_history_path(folder), history_text(mib << 20));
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

  if (wanted("registry of 16 MiB, keys of 190 bytes: one scan's match")) {
    const fs::path folder = dir / "registry-random-keys";
    fs::create_directories(folder);
    std::size_t entries = 0;
    write_text(corvane::registry_path(folder), random_key_registry((16 << 20) - 4096, &entries));
    report("registry of 16 MiB, keys of 190 bytes: one scan's match", [&] {
      return large_registry_match_case(folder, entries);
    });
    fs::remove_all(folder);
  }

  {
    const std::string toggle_name = "protected list of 16 MiB: toggle (removes the last folder)";
    auto kill_name = [](std::size_t count) { return "protected list of 16 MiB: kill of " + std::to_string(count) + " targets"; };
    if (wanted(toggle_name) || wanted(kill_name(3)) || wanted(kill_name(12))) {
      // About 932,000 folders of "/sv/" and a number.
      const fs::path folder = dir / "protected-16";
      fs::create_directories(folder);
      const std::string text = protected_text((16 << 20) - 4096, "/sv/");
      const std::string last = "/sv/" + std::to_string(std::count(text.begin(), text.end(), '\n') - 5);
      write_text(corvane::protected_list_path(folder), text);
      report(toggle_name.c_str(), [&] {
        auto reply = corvane::toggle_protected(folder, last, std::nullopt);
        if (!reply) return "error: " + reply.error();
        return std::to_string(reply.value().members()[0].second.items().size()) + " folders left, " +
               file_note(corvane::protected_list_path(folder));
      });
      write_text(corvane::protected_list_path(folder), text);
      for (std::size_t count : {3, 12}) {
        report(kill_name(count).c_str(), [&] { return protected_kill_case(folder, count); });
      }
      fs::remove_all(folder);
    }
  }

  {
    const fs::path folder = dir / "registry-deep-entry";
    fs::create_directories(folder);
    write_text(corvane::registry_path(folder), registry_with_deep_entry(5000));
    report("registry of 10 KB, an entry 5,000 levels deep: remove another", [&] {
      auto removed = corvane::remove_registry_entry(folder, "/b");
      return (removed.ok() ? std::string("removed, ") : "error: " + removed.error() + ", ") + "written " +
             std::to_string(fs::file_size(corvane::registry_path(folder))) + " bytes";
    });
    fs::remove_all(folder);
  }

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
