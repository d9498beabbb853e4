#include "platform/process_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "support/child_process.h"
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

TEST(ProcessTable, RefreshDropsEndedProcessesAndMeasuresCpu) {
  Child busy({"/usr/bin/python3", "-c", "while True: pass"});
  Child idle({"/usr/bin/python3", "-c", "import time; time.sleep(60)"});
  ProcessTable table;
  // The busy loop keeps one logical processor busy: about 100. A loaded machine may give it
  // less, so take the best of a few intervals.
  float busy_best = 0;
  float idle_worst = 0;
  table.refresh();
  for (int i = 0; i < 5 && busy_best < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    table.refresh();
    const ProcessInfo* b = find_pid(table, busy.pid());
    const ProcessInfo* s = find_pid(table, idle.pid());
    ASSERT_NE(b, nullptr);
    ASSERT_NE(s, nullptr);
    busy_best = std::max(busy_best, b->cpu_percent);
    idle_worst = std::max(idle_worst, s->cpu_percent);
  }
  EXPECT_GT(busy_best, 50.0f);
  EXPECT_LT(busy_best, 150.0f);  // one thread cannot use more than one processor
  EXPECT_LT(idle_worst, 10.0f);

  pid_t ended = busy.pid();
  busy.kill();
  table.refresh();
  EXPECT_EQ(find_pid(table, ended), nullptr);
  EXPECT_NE(find_pid(table, idle.pid()), nullptr);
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
  float best = 0;
  for (int i = 0; i < 5 && best < 150; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    table.refresh();
    const ProcessInfo* b = find_pid(table, busy.pid());
    ASSERT_NE(b, nullptr);
    best = std::max(best, b->cpu_percent);
  }
  // Two processors kept busy show about 200, beyond one processor's 100.
  EXPECT_GT(best, 120.0f);
}

}  // namespace
}  // namespace corvane::platform
