// The process table on Windows, with copies of the helper program named like the programs the
// scan looks for, started in folders the test chose.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/process_table.h"
#include "support/poll.h"
#include "support/process_table_checks.h"
#include "support/temp_dir.h"
#include "support/windows_child.h"

namespace corvane::platform {
namespace {

// Scans the table's list as of its last refresh. The CPU test looks the processes up again after
// each refresh instead of keeping pointers from an earlier one.
const ProcessInfo* find_pid(const ProcessTable& table, std::uint32_t pid) {
  for (const auto& p : table.processes()) {
    if (p.pid == pid) return &p;
  }
  return nullptr;
}

// Whole wall-clock seconds since the epoch, the unit the test compares start_time against.
std::uint64_t now_seconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The command line holds a quoted argument with a space and a backslash, and a trailing "" that
// must come back as a fifth, empty argument. The sleep setting is made before the start, so it is
// in the helper's environment.
TEST(ProcessTableWindows, ListsAStartedProgramWithNameArgumentsFolderAndTimes) {
  testing::TempDir bin;
  testing::TempDir project;
  std::filesystem::create_directory(project / "my app");
  const auto folder = project / "my app";
  auto node = testing::copy_test_child(bin.path(), L"node.exe");
  testing::ScopedEnvironment sleep(L"CORVANE_FAKE_SLEEP_MS", L"60000");
  // The two time checks allow two seconds of slack each way: with before = 100, a start_time of 98
  // passes and 97 fails.
  const std::uint64_t before = now_seconds();
  testing::StartedProgram server(node, L"node \"server files\\index.js\" --port 3000 \"\"", folder);

  ProcessTable table;
  table.refresh();
  const ProcessInfo* p = find_pid(table, server.pid());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "node.exe");
  EXPECT_EQ(p->args, (std::vector<std::string>{"node", "server files\\index.js", "--port", "3000", ""}));
  ASSERT_TRUE(p->cwd.has_value());
  EXPECT_EQ(std::filesystem::path(*p->cwd), folder);
  EXPECT_EQ(p->parent_pid, current_pid());
  EXPECT_GE(p->start_time + 2, before);
  EXPECT_LE(p->start_time, now_seconds() + 2);
  EXPECT_GT(p->memory_bytes, 0u);
  // The first refresh has no earlier processor-time sample to compare with.
  EXPECT_EQ(p->cpu_percent, 0.0f) << "no CPU figure on the first refresh";
}

// The two programs are the same helper under different names. The filter accepts only "node.exe",
// so only that one must have its arguments and folder read; for the refused one just the name is
// checked. The last call compares the basic fields with a full refresh.
TEST(ProcessTableWindows, ParameterBlockReadOnlyForTheProcessesTheFilterAccepts) {
  testing::TempDir bin;
  testing::TempDir project;
  auto node = testing::copy_test_child(bin.path(), L"node.exe");
  auto python = testing::copy_test_child(bin.path(), L"python.exe");
  testing::ScopedEnvironment sleep(L"CORVANE_FAKE_SLEEP_MS", L"60000");
  testing::StartedProgram listed(node, L"node server.js", project.path());
  testing::StartedProgram other(python, L"python worker.py", project.path());

  auto [accepted, refused] = testing::refresh_accepting_only(listed.pid(), other.pid(), "node.exe");
  EXPECT_EQ(accepted.args, (std::vector<std::string>{"node", "server.js"}));
  ASSERT_TRUE(accepted.cwd.has_value());
  EXPECT_EQ(std::filesystem::path(*accepted.cwd), project.path());
  EXPECT_EQ(refused.name, "python.exe");
  testing::expect_basics_are_the_full_refresh_without_details({listed.pid(), other.pid()});
}

TEST(ProcessTableWindows, OwnProcessAndPid) {
  EXPECT_EQ(current_pid(), static_cast<std::uint32_t>(GetCurrentProcessId()));
  ProcessTable table;
  table.refresh();
  const ProcessInfo* self = find_pid(table, current_pid());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->name.substr(self->name.size() - 4), ".exe");
  ASSERT_FALSE(self->args.empty());
  ASSERT_TRUE(self->cwd.has_value());
  EXPECT_EQ(std::filesystem::path(*self->cwd), std::filesystem::current_path());
  EXPECT_GT(self->memory_bytes, 0u);
}

// The spinning helper starts before the sleep setting exists, so only the two python copies start
// with it in their environment.
TEST(ProcessTableWindows, RefreshDropsEndedProcessesAndMeasuresCpu) {
  testing::TempDir bin;
  auto python = testing::copy_test_child(bin.path(), L"python.exe");
  auto idle = testing::copy_test_child(bin.path(), L"corvane_test_child.exe");
  testing::StartedProgram busy(idle, L"corvane_test_child spin 60000", bin.path());
  testing::ScopedEnvironment sleep(L"CORVANE_FAKE_SLEEP_MS", L"60000");
  testing::StartedProgram ending(python, L"python -m http.server", bin.path());
  testing::StartedProgram staying(python, L"python manage.py runserver", bin.path());

  ProcessTable table;
  table.refresh_basics();  // a baseline of processor times serves the CPU figures
  ASSERT_NE(find_pid(table, ending.pid()), nullptr);
  // The pid is kept before the program is ended; the next refresh must no longer list it.
  const std::uint32_t ended = ending.pid();
  ending.end();
  // The figures are measured for every process, whoever's details are read.
  const auto refresh = [&] { table.refresh([](const ProcessInfo&) { return false; }); };
  refresh();
  EXPECT_EQ(find_pid(table, ended), nullptr);
  // A spinning program uses processor time between two refreshes, a sleeping one next to nothing;
  // how much it gets depends on how busy the machine is, so the table refreshes until it has had
  // some.
  const ProcessInfo* spinning = nullptr;
  const ProcessInfo* still = nullptr;
  // Each round refreshes and looks both processes up again, so after polling the pointers refer to
  // the last refresh's entries.
  const bool measured = testing::poll_until(
      [&] {
        refresh();
        spinning = find_pid(table, busy.pid());
        still = find_pid(table, staying.pid());
        return spinning != nullptr && still != nullptr && spinning->cpu_percent > still->cpu_percent;
      },
      std::chrono::seconds(30));
  // Both pointers are checked before the failure message reads through them.
  ASSERT_NE(still, nullptr);
  ASSERT_NE(spinning, nullptr);
  EXPECT_TRUE(measured) << "spinning " << spinning->cpu_percent << "%, sleeping " << still->cpu_percent << "%";
  EXPECT_GT(spinning->cpu_percent, 0.0f);
}

}  // namespace
}  // namespace corvane::platform
