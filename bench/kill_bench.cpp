// Prints the wall time of one kill request of 50 targets, beside the time of one target alone:
//  - 50 real processes (sleep), each stopped with its tree;
//  - 50 containers through a fake Docker client that takes 200 ms per stop, where handling the
//    targets one after the other would take 50 x 200 ms = 10 s.
// The jobs of a request run at once, so a request should take about as long as its slowest
// target, not the sum. Each success also appends to the kill history, and those appends are
// serialised (one file lock; appends that wait for it are written together in one synced
// whole-file replacement), so the figures are printed twice: with a missing data folder (the
// appends fail at once: the stops alone) and with one. Each process figure is the median of a few
// rounds, and the ratio of 50 targets to one is printed (target: at most 3 with the appends).
// Every started process is ended by its pid.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "actions/kill.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using corvane::KillTarget;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

pid_t start_sleep() {
  char program[] = "sleep";
  char seconds[] = "300";
  char* argv[] = {program, seconds, nullptr};
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

void end_all(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}

// Stops `count` sleep processes in one request; returns the wall time in ms, or -1.
double process_request(std::size_t count, const std::filesystem::path& data) {
  std::vector<pid_t> pids;
  std::vector<KillTarget> targets;
  for (std::size_t i = 0; i < count; ++i) {
    pid_t pid = start_sleep();
    if (pid <= 0) break;
    pids.push_back(pid);
    KillTarget t;
    t.kind = corvane::Kind::node;
    t.name = "sleep";
    t.pid = static_cast<std::uint32_t>(pid);
    targets.push_back(t);
  }
  auto start = Clock::now();
  auto results = corvane::kill_processes(targets, data);
  double ms = ms_since(start);
  end_all(pids);
  for (const auto& r : results) {
    if (!r.ok) return -1;
  }
  return pids.size() == count ? ms : -1;
}

// The median of `rounds` process requests of `count` targets; -1 when one failed.
double median_process_request(std::size_t count, const std::filesystem::path& data, int rounds) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const double ms = process_request(count, data);
    if (ms < 0) return -1;
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double container_request(std::size_t count, const std::filesystem::path& data) {
  std::vector<KillTarget> targets;
  for (std::size_t i = 0; i < count; ++i) {
    KillTarget t;
    t.kind = corvane::Kind::docker;
    t.name = "c" + std::to_string(i);
    t.container_id = "id" + std::to_string(i);
    targets.push_back(t);
  }
  auto start = Clock::now();
  auto results = corvane::kill_processes(targets, data);
  double ms = ms_since(start);
  for (const auto& r : results) {
    if (!r.ok) return -1;
  }
  return ms;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/corvane-kill-bench.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  const auto bin = dir / "bin";
  const auto data = dir / "data";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(data);
  {
    std::ofstream docker(bin / "docker");
    docker << "#!/bin/sh\n/bin/sleep 0.2\nexit 0\n";
  }
  ::chmod((bin / "docker").c_str(), 0755);
  const char* old_path = std::getenv("PATH");
  const std::string path = bin.string() + ":" + (old_path ? old_path : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);

  bool failed = false;
  std::printf("kill_processes, one request (wall time, ms)\n");
  for (const auto& [label, folder] : {std::pair{"stops only (no data folder)", dir / "missing"},
                                      std::pair{"with history appends", data}}) {
    constexpr int kRounds = 7;
    const double one_process = median_process_request(1, folder, kRounds);
    const double fifty_processes = median_process_request(50, folder, kRounds);
    const double one_container = container_request(1, folder);
    const double fifty_containers = container_request(50, folder);
    failed = failed || one_process < 0 || fifty_processes < 0 || one_container < 0 || fifty_containers < 0;
    std::printf("%s\n", label);
    std::printf("  processes : 1 target %8.1f   50 targets %8.1f   (median of %d)\n", one_process, fifty_processes,
                kRounds);
    std::printf("  processes, 50 targets / 1 target: %.2f (target: at most 3)\n",
                one_process > 0 ? fifty_processes / one_process : 0.0);
    std::printf("  containers: 1 target %8.1f   50 targets %8.1f   (one after the other: ~%.0f)\n",
                one_container, fifty_containers, 50 * one_container);
    std::printf("  containers, 50 targets / 1 target: %.2f (near 1 when the jobs run at once)\n",
                one_container > 0 ? fifty_containers / one_container : 0.0);
  }

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return failed ? 1 : 0;
}
