#include "platform/process_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "support/child_process.h"
#include "support/process_table_checks.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using corvane::testing::Child;
using corvane::testing::TempDir;

const ProcessInfo* find_pid(const ProcessTable& table, pid_t pid) {
  for (const auto& p : table.processes()) {
    if (p.pid == static_cast<std::uint32_t>(pid)) return &p;
  }
  return nullptr;
}

TEST(ProcessTable, ListsAChildWithNameArgumentsFolderStartAndMemory) {
  TempDir dir;
  auto before = static_cast<std::uint64_t>(std::time(nullptr));
  Child child({"/usr/bin/python3", "-c", "import time; time.sleep(60)", "caf\xC3\xA9 arg"}, dir.path());
  ProcessTable table;
  table.refresh();
  const ProcessInfo* p = find_pid(table, child.pid());
  ASSERT_NE(p, nullptr);
  // The name the system lists, not the resolved executable (python3.11).
  EXPECT_EQ(p->name, "python3");
  EXPECT_EQ(p->args, (std::vector<std::string>{"/usr/bin/python3", "-c", "import time; time.sleep(60)",
                                               "caf\xC3\xA9 arg"}));
  ASSERT_TRUE(p->cwd.has_value());
  EXPECT_EQ(*p->cwd, corvane::testing::canonical_text(dir.path()));
  ASSERT_TRUE(p->parent_pid.has_value());
  EXPECT_EQ(*p->parent_pid, current_pid());
  // Boot time and start ticks are whole seconds; allow the rounding of both.
  EXPECT_GE(p->start_time + 2, before);
  EXPECT_LE(p->start_time, static_cast<std::uint64_t>(std::time(nullptr)) + 1);
  EXPECT_GT(p->memory_bytes, 0u);
  EXPECT_EQ(p->memory_bytes % static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)), 0u);
  EXPECT_EQ(p->cpu_percent, 0.0f);  // the first refresh has nothing to compare with
}

TEST(ProcessTable, GivesTheExecutableAndLeavesOutZombies) {
  Child maker(corvane::testing::zombie_maker_command());
  const pid_t zombie = corvane::testing::wait_for_zombie_child(maker.pid(), std::chrono::seconds(20));
  ASSERT_GT(zombie, 0) << "no zombie appeared";
  ProcessTable table;
  table.refresh();
  // The zombie has ended: it is not listed, its still running parent is.
  EXPECT_EQ(find_pid(table, zombie), nullptr);
  const ProcessInfo* parent = find_pid(table, maker.pid());
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->name, "python3");
  // The executable is the file the link resolves to, not the name the process was started by.
  EXPECT_EQ(parent->executable, std::filesystem::canonical("/usr/bin/python3").string());
  EXPECT_EQ(corvane::testing::process_state(zombie), 'Z') << "the zombie was reaped during the test";
}

TEST(ProcessTable, OwnProcessAndPidOne) {
  ProcessTable table;
  table.refresh();
  EXPECT_EQ(current_pid(), static_cast<std::uint32_t>(::getpid()));
  const ProcessInfo* self = find_pid(table, ::getpid());
  ASSERT_NE(self, nullptr);
  EXPECT_FALSE(self->args.empty());
  const ProcessInfo* init = find_pid(table, 1);
  ASSERT_NE(init, nullptr);
  EXPECT_FALSE(init->parent_pid.has_value());  // the system records no parent for pid 1
}

TEST(ProcessTable, DetailsOnlyForTheProcessesTheFilterAccepts) {
  TempDir dir;
  Child listed({"/usr/bin/python3", "-c", "import time; time.sleep(60)", "listed"}, dir.path());
  Child other({"/usr/bin/python3", "-c", "import time; time.sleep(60)", "other"}, dir.path());
  const std::string python = std::filesystem::canonical("/usr/bin/python3").string();
  const auto listed_pid = static_cast<std::uint32_t>(listed.pid());
  const auto other_pid = static_cast<std::uint32_t>(other.pid());

  // The filter sees the executable too: a process renamed since its start is named through it.
  ProcessTable table;
  table.refresh([&](const ProcessInfo& p) {
    if (p.pid == listed_pid || p.pid == other_pid) {
      EXPECT_EQ(p.executable, python);
    }
    return false;
  });

  auto [accepted, refused] = corvane::testing::refresh_accepting_only(listed_pid, other_pid, "python3");
  EXPECT_EQ(accepted.args.back(), "listed");
  EXPECT_EQ(accepted.cwd, corvane::testing::canonical_text(dir.path()));
  EXPECT_EQ(refused.name, "python3");
  EXPECT_EQ(refused.executable, python);
  corvane::testing::expect_basics_are_the_full_refresh_without_details({listed_pid, other_pid});
}

struct CpuSample {
  float measured = 0;  // the table's figure
  // What the kernel charged the process, 100 = one processor. The table's interval runs from
  // somewhere inside its first refresh to somewhere inside its second, so its figure lies between
  // the charge over the time strictly between the two refreshes and the charge over the time
  // from the start of the first to the end of the second. A busy machine can make a refresh
  // slow, so both bounds are kept rather than one window that may not be the table's.
  float low = 0;
  float high = 0;
  float expected() const { return (low + high) / 2; }
};

// One interval of about 300 ms between two refreshes of `table`, for the process `pid`.
CpuSample sample_cpu(ProcessTable& table, pid_t pid) {
  using clock = std::chrono::steady_clock;
  const double outer_cpu_start = corvane::testing::cpu_time_ns(pid);
  const auto outer_start = clock::now();
  table.refresh_basics();  // a baseline of processor times serves the CPU figures as well
  const double inner_cpu_start = corvane::testing::cpu_time_ns(pid);
  const auto inner_start = clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double inner_cpu_end = corvane::testing::cpu_time_ns(pid);
  const auto inner_end = clock::now();
  // The figures are measured for every process, whoever's details are read.
  table.refresh([](const ProcessInfo&) { return false; });
  const double outer_cpu_end = corvane::testing::cpu_time_ns(pid);
  const auto outer_end = clock::now();
  auto ns = [](clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); };
  const ProcessInfo* p = find_pid(table, pid);
  EXPECT_NE(p, nullptr);
  return CpuSample{p != nullptr ? p->cpu_percent : -1.0f,
                   static_cast<float>((inner_cpu_end - inner_cpu_start) / ns(outer_end - outer_start) * 100.0),
                   static_cast<float>((outer_cpu_end - outer_cpu_start) / ns(inner_end - inner_start) * 100.0)};
}

// The table's figure agrees with the kernel's run time; clock ticks of 10 ms in the table's own
// accounting (process and machine) make it coarse by a few points either way.
void expect_close(const CpuSample& s) {
  const float slack = std::max(10.0f, 0.15f * s.high);
  EXPECT_GE(s.measured, s.low - slack) << "measured " << s.measured << ", kernel run time gives " << s.low << " to "
                                       << s.high;
  EXPECT_LE(s.measured, s.high + slack) << "measured " << s.measured << ", kernel run time gives " << s.low
                                        << " to " << s.high;
}

TEST(ProcessTable, CpuIsPercentOfOneProcessorOverTheInterval) {
  Child busy({"/usr/bin/python3", "-c", "while True: pass"});
  Child idle({"/usr/bin/python3", "-c", "import time; time.sleep(60)"});
  ASSERT_TRUE(corvane::testing::wait_until_idle(idle.pid(), std::chrono::seconds(20)));
  ProcessTable table;
  table.refresh();
  // A loaded machine gives the loop less than a whole processor; the figure must still agree
  // with what the kernel charged it.
  CpuSample best;
  for (int i = 0; i < 5 && best.expected() < 60; ++i) {
    CpuSample s = sample_cpu(table, busy.pid());
    expect_close(s);
    if (s.expected() > best.expected()) best = s;
    const ProcessInfo* quiet = find_pid(table, idle.pid());
    ASSERT_NE(quiet, nullptr);
    EXPECT_LT(quiet->cpu_percent, 5.0f);
  }
  EXPECT_GT(best.measured, 10.0f);
  EXPECT_LT(best.measured, 130.0f);  // one thread cannot keep more than one processor busy
}

TEST(ProcessTable, CpuCountsEveryBusyProcessor) {
  if (std::thread::hardware_concurrency() < 3) GTEST_SKIP() << "needs three logical processors";
  Child busy({"/usr/bin/python3", "-c",
              // Two busy threads in one process; hashing a large buffer releases the
              // interpreter lock, so both threads run at once.
              "import hashlib, threading\n"
              "def spin():\n"
              "    d = b'x' * (1 << 20)\n"
              "    while True: hashlib.sha256(d).digest()\n"
              "ts = [threading.Thread(target=spin) for _ in range(2)]\n"
              "[t.start() for t in ts]\n"
              "[t.join() for t in ts]\n"});
  ProcessTable table;
  table.refresh();
  CpuSample best;
  for (int i = 0; i < 6 && best.expected() < 150; ++i) {
    CpuSample s = sample_cpu(table, busy.pid());
    expect_close(s);
    if (s.expected() > best.expected()) best = s;
  }
  if (best.expected() < 130) GTEST_SKIP() << "the machine is too busy to give the child two processors";
  // More than one processor kept busy shows more than 100.
  EXPECT_GT(best.measured, 105.0f);
}

TEST(ProcessTable, RefreshDropsEndedProcesses) {
  Child ending({"/usr/bin/python3", "-c", "import time; time.sleep(60)"});
  Child staying({"/usr/bin/python3", "-c", "import time; time.sleep(60)"});
  ProcessTable table;
  table.refresh();
  ASSERT_NE(find_pid(table, ending.pid()), nullptr);
  pid_t ended = ending.pid();
  ending.kill();
  table.refresh();
  EXPECT_EQ(find_pid(table, ended), nullptr);
  EXPECT_NE(find_pid(table, staying.pid()), nullptr);
}

}  // namespace
}  // namespace corvane::platform
