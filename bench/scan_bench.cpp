// Prints, in one run on this machine:
//  - the processor time of one process scan, the programs it runs included;
//  - the cost of one process scan beyond its 200 ms sampling pause, split by step (wall and
//    processor time, with the ways the steps were done before beside them), and beside the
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
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "inventory/docker_containers.h"
#include "inventory/listening_ports.h"
#include "inventory/process_name.h"
#include "inventory/registry.h"
#include "inventory/run_with_timeout.h"
#include "inventory/scan.h"
#include "platform/linux/listen_sockets.h"
#include "platform/listening_ports.h"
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

// Processor time (user + system) this process has used so far, all threads, and that of its
// children that have been waited for, in milliseconds.
struct CpuTime {
  double own = 0;
  double children = 0;
  double total() const { return own + children; }
};

CpuTime cpu_now() {
  auto ms = [](const rusage& u) {
    return (static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_stime.tv_sec)) * 1000.0 +
           (static_cast<double>(u.ru_utime.tv_usec) + static_cast<double>(u.ru_stime.tv_usec)) / 1000.0;
  };
  rusage self{};
  rusage children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return CpuTime{ms(self), ms(children)};
}

// Wall time (median) and processor time (mean, this process and its children) of one step.
struct Step {
  double wall_ms = 0;
  double cpu_ms = 0;
};

Step measure(int rounds, const std::function<void()>& one) {
  std::vector<double> walls;
  const CpuTime before = cpu_now();
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    one();
    walls.push_back(ms_since(start));
  }
  const CpuTime after = cpu_now();
  return Step{median(walls), (after.total() - before.total()) / rounds};
}

void print_step(const char* what, const Step& step) {
  std::printf("  %-52s %8.2f ms wall %8.2f ms processor\n", what, step.wall_ms, step.cpu_ms);
}

std::vector<std::uint32_t> all_pids(const corvane::platform::ProcessTable& table) {
  std::vector<std::uint32_t> pids;
  for (const auto& p : table.processes()) pids.push_back(p.pid);
  return pids;
}

void scan_versus_ps_and_ss() {
  constexpr int kRounds = 9;
  EmptyDataFolder data;

  const CpuTime scans_before = cpu_now();
  double scan_beyond_pause = median_of(kRounds, [&] {
    auto start = Clock::now();
    auto rows = corvane::scan_processes(data.path);
    return ms_since(start) - 200.0;
  });
  const CpuTime scans_after = cpu_now();

  // The names the scan lists, as its filter finds them.
  std::vector<std::uint32_t> listed;
  {
    corvane::platform::ProcessTable table;
    corvane::ProcessNamer namer;
    table.refresh([&](const corvane::platform::ProcessInfo& p) {
      if (!namer(p)) return false;
      listed.push_back(p.pid);
      return true;
    });
  }

  // The scan's steps one by one (the pause left out).
  Step registry = measure(kRounds, [&] { auto map = corvane::load_registry(data.path); });
  Step sockets = measure(kRounds, [] { auto s = corvane::platform::ListeningSockets::read(); });
  Step netlink = measure(kRounds, [] {
    corvane::platform::ListeningSockets::PortBySocket s;
    corvane::platform::linux_net::add_netlink_listen_sockets(AF_INET, s);
    corvane::platform::linux_net::add_netlink_listen_sockets(AF_INET6, s);
  });
  Step proc_net = measure(kRounds, [] {
    corvane::platform::ListeningSockets::PortBySocket s;
    corvane::platform::linux_net::add_proc_listen_sockets("/proc/net/tcp", s);
    corvane::platform::linux_net::add_proc_listen_sockets("/proc/net/tcp6", s);
  });
  const auto read_sockets = corvane::platform::ListeningSockets::read();
  corvane::platform::ProcessTable everyone;
  everyone.refresh_basics();
  const std::vector<std::uint32_t> every_pid = all_pids(everyone);
  Step owners_listed = measure(kRounds, [&] { auto p = read_sockets->ports_of(listed); });
  Step owners_all = measure(kRounds, [&] { auto p = read_sockets->ports_of(every_pid); });
  Step basics = measure(kRounds, [] {
    corvane::platform::ProcessTable table;
    table.refresh_basics();
  });
  Step full = measure(kRounds, [] {
    corvane::platform::ProcessTable table;
    table.refresh();
  });
  Step filtered = measure(kRounds, [] {
    corvane::platform::ProcessTable table;
    corvane::ProcessNamer namer;
    table.refresh([&](const corvane::platform::ProcessInfo& p) { return namer(p).has_value(); });
  });
  Step docker = measure(kRounds, [] { auto containers = corvane::docker_containers(); });
  // The same client as it ran before the scan held it to one processor for its Go runtime: with
  // the runtime's own choice, one processor per logical processor of the machine.
  Step docker_every_processor = measure(kRounds, [] {
    auto command = corvane::docker_ps_command();
    command.environment_defaults.clear();
    auto output = corvane::run_with_timeout(command, std::chrono::seconds(5));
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

  std::printf("processes on this machine: %zu, listed by the scan: %zu, listening sockets: %zu\n",
              every_pid.size(), listed.size(), read_sockets ? read_sockets->sockets().size() : 0);
  std::printf("one scan: %.2f ms processor time (this process and the programs it ran, mean of %d)\n",
              (scans_after.total() - scans_before.total()) / kRounds, kRounds);
  std::printf("  of which the programs it ran (docker client): %.2f ms\n",
              (scans_after.children - scans_before.children) / kRounds);
  std::printf("scan beyond its 200 ms pause: %8.2f ms (median of %d)\n", scan_beyond_pause, kRounds);
  std::printf("the scan's steps (wall time median, processor time mean of %d):\n", kRounds);
  print_step("registry", registry);
  print_step("listening sockets (as the scan reads them)", sockets);
  print_step("  through netlink sock_diag, IPv4 + IPv6", netlink);
  print_step("  from /proc/net/tcp + /proc/net/tcp6", proc_net);
  print_step("socket owners, listed processes' descriptors", owners_listed);
  print_step("socket owners, every process's descriptors", owners_all);
  print_step("table refresh, basics only (first sample)", basics);
  print_step("table refresh, details of listed processes (second)", filtered);
  print_step("table refresh, everything of every process", full);
  print_step("docker client (GOMAXPROCS=1 unless set)", docker);
  print_step("  the same without that default (the runtime's choice)", docker_every_processor);
  std::printf("ratio netlink / /proc/net sockets (processor time): %.2f\n",
              proc_net.cpu_ms > 0 ? netlink.cpu_ms / proc_net.cpu_ms : 0.0);
  std::printf("ratio listed / every process's descriptors (processor time): %.2f\n",
              owners_all.cpu_ms > 0 ? owners_listed.cpu_ms / owners_all.cpu_ms : 0.0);
  std::printf("ratio (basics + filtered) / two full refreshes (processor time): %.2f\n",
              full.cpu_ms > 0 ? (basics.cpu_ms + filtered.cpu_ms) / (2 * full.cpu_ms) : 0.0);
  std::printf("ratio docker client as the scan runs it / without GOMAXPROCS=1 (processor time): %.2f\n",
              docker_every_processor.cpu_ms > 0 ? docker.cpu_ms / docker_every_processor.cpu_ms : 0.0);
  std::printf("ps -eo pid,ppid,pcpu,rss,comm,args + ss -ltnp: %8.2f ms\n", ps_ss_ms);
  std::printf("ratio scan beyond its pause / (ps + ss): %.2f (target at most 0.5)\n",
              ps_ss_ms > 0 ? scan_beyond_pause / ps_ss_ms : 0.0);
  double steps = registry.wall_ms + sockets.wall_ms + owners_listed.wall_ms + basics.wall_ms + filtered.wall_ms +
                 docker.wall_ms;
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
