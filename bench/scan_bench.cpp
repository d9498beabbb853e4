// Prints, in one run on this machine:
//  - the cost of one process scan beyond its 200 ms sampling pause, split by step, beside the
//    cost of `ps -eo pid,ppid,pcpu,rss,comm,args` plus `ss -ltnp`, as a ratio;
//  - the registry match of 1,000 processes against 10,000 registry entries.
// Each figure is the median of several rounds. Target: the scan's own time beyond its pause, the
// Docker client included (it runs during the pause), is at most half the ps + ss pair, and the
// 1,000 x 10,000 match stays under 100 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "inventory/docker_containers.h"
#include "inventory/listening_ports.h"
#include "inventory/registry.h"
#include "inventory/run_with_timeout.h"
#include "inventory/scan.h"
#include "platform/process_table.h"

namespace {

using Clock = std::chrono::steady_clock;
using corvane::RegistryEntry;
using corvane::RegistryMap;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double median_of(int rounds, const std::function<double()>& one) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(one());
  return median(times);
}

// A data folder of its own, with no registry file, removed at the end.
struct EmptyDataFolder {
  std::filesystem::path path;
  EmptyDataFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~EmptyDataFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

void scan_versus_ps_and_ss() {
  constexpr int kRounds = 9;
  EmptyDataFolder data;

  double scan_beyond_pause = median_of(kRounds, [&] {
    auto start = Clock::now();
    auto rows = corvane::scan_processes(data.path);
    return ms_since(start) - 200.0;
  });

  // The scan's steps one by one (the pause left out).
  double registry_ms = median_of(kRounds, [&] {
    auto start = Clock::now();
    auto map = corvane::load_registry(data.path);
    return ms_since(start);
  });
  double ports_ms = median_of(kRounds, [] {
    auto start = Clock::now();
    auto ports = corvane::listening_ports();
    return ms_since(start);
  });
  double table_ms = median_of(kRounds, [] {
    corvane::platform::ProcessTable table;
    auto start = Clock::now();
    table.refresh();
    double first = ms_since(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    start = Clock::now();
    table.refresh();
    return first + ms_since(start);
  });
  double docker_ms = median_of(kRounds, [] {
    auto start = Clock::now();
    auto containers = corvane::docker_containers();
    return ms_since(start);
  });

  auto run = [](const char* program, std::vector<std::string> args) {
    auto r = corvane::run_with_timeout({program, std::move(args)}, std::chrono::seconds(10));
    if (!r) std::fprintf(stderr, "%s: %s\n", program, r.error().c_str());
  };
  double ps_ss_ms = median_of(kRounds, [&] {
    auto start = Clock::now();
    run("ps", {"-eo", "pid,ppid,pcpu,rss,comm,args"});
    run("ss", {"-ltnp"});
    return ms_since(start);
  });

  corvane::platform::ProcessTable table;
  table.refresh();
  std::printf("processes on this machine: %zu\n", table.processes().size());
  std::printf("scan beyond its 200 ms pause: %8.2f ms (median of %d)\n", scan_beyond_pause, kRounds);
  std::printf("  registry %.2f ms, ports %.2f ms, two table refreshes %.2f ms, docker client %.2f ms\n",
              registry_ms, ports_ms, table_ms, docker_ms);
  std::printf("ps -eo pid,ppid,pcpu,rss,comm,args + ss -ltnp: %8.2f ms\n", ps_ss_ms);
  std::printf("ratio scan beyond its pause / (ps + ss): %.2f (target at most 0.5)\n",
              ps_ss_ms > 0 ? scan_beyond_pause / ps_ss_ms : 0.0);
  double steps = registry_ms + ports_ms + table_ms + docker_ms;
  std::printf("ratio of the steps one after the other (no overlap) / (ps + ss): %.2f\n",
              ps_ss_ms > 0 ? steps / ps_ss_ms : 0.0);
}

void registry_match() {
  constexpr std::size_t kEntries = 10000;
  constexpr std::size_t kProcesses = 1000;
  RegistryMap registry;
  registry.reserve(kEntries);
  char key[96];
  for (std::size_t i = 0; i < kEntries; ++i) {
    // Mostly project folders, some bare project names, a few with non-ASCII letters.
    if (i % 10 == 9) {
      std::snprintf(key, sizeof key, "Service-%05zu", i);
    } else if (i % 10 == 8) {
      std::snprintf(key, sizeof key, "/home/dev/Projetos/Ação-%05zu/", i);
    } else {
      std::snprintf(key, sizeof key, "/home/dev/projects/Project-%05zu", i);
    }
    registry.emplace_back(key, RegistryEntry{static_cast<std::uint32_t>(100000 + i), 3000, "npm run dev",
                                             std::nullopt, "2024-05-01 10:00"});
  }
  std::vector<corvane::platform::ProcessInfo> processes;
  processes.reserve(kProcesses);
  for (std::size_t i = 0; i < kProcesses; ++i) {
    corvane::platform::ProcessInfo p;
    p.pid = static_cast<std::uint32_t>(2000 + i);
    p.name = i % 2 ? "node" : "python3";
    std::size_t k = (i * 37) % kEntries;
    char text[160];
    switch (i % 4) {
      case 0:  // matched by pid
        p.pid = static_cast<std::uint32_t>(100000 + k);
        p.cwd = "/home/dev";
        p.args = {"node", "server.js"};
        break;
      case 1:  // by folder, below a key
        std::snprintf(text, sizeof text, "/home/dev/projects/project-%05zu/src", k - k % 10);
        p.cwd = text;
        p.args = {"node", "node_modules/.bin/vite", "--port", "5173"};
        break;
      case 2:  // no folder: by command line
        p.args = {"python3", "-m", "uvicorn", "app:main", "--app-dir"};
        std::snprintf(text, sizeof text, "/home/dev/projects/project-%05zu/api", k - k % 10);
        p.args.push_back(text);
        break;
      default:  // nothing matches: every key is tried by folder and by command line
        p.cwd = "/opt/tools/unrelated/folder";
        p.args = {"node", "/usr/lib/node_modules/npm/bin/npm-cli.js", "exec", "--yes", "some-long-package-name"};
        break;
    }
    processes.push_back(std::move(p));
  }
  corvane::PortMap ports;
  std::size_t registered = 0;
  double match_ms = median_of(7, [&] {
    auto start = Clock::now();
    auto rows = corvane::build_process_rows(processes, registry, ports, '/');
    double ms = ms_since(start);
    registered = static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const corvane::ProcessEntry& r) {
      return r.origin == corvane::EntryOrigin::registered;
    }));
    return ms;
  });
  std::printf("registry match, %zu processes x %zu entries: %8.2f ms (%zu registered; target below 100 ms)\n",
              kProcesses, kEntries, match_ms, registered);
}

}  // namespace

int main() {
  scan_versus_ps_and_ss();
  registry_match();
  return 0;
}
