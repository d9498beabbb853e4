// Stopping a process tree on Windows goes through "taskkill /PID n /T /F". Wine's taskkill has no
// /T, so a stand-in taskkill.exe (the helper program under that name, in the folder searched first)
// records its arguments and answers as the test tells it.
#include <gtest/gtest.h>

#include "actions/kill.h"
#include "platform/process_table.h"
#include "stores/kill_history.h"
#include "support/started_programs.h"
#include "support/temp_dir.h"
#include "support/windows_child.h"

namespace corvane {
namespace {

// Puts bin_ first on PATH and points CORVANE_FAKE_LOG at bin_/taskkill.log, so the test child
// copied in as taskkill.exe is the taskkill that gets run. Each run logs its arguments, and the
// CORVANE_FAKE_* variables set in a test choose its exit code, output and waiting.
class TaskkillTest : public ::testing::Test {
 protected:
  // bin_ is declared before path_ and log_, so it is already built when these initialisers read
  // its path. An unset PATH leaves just bin_ followed by ';'.
  TaskkillTest()
      : path_(L"PATH", bin_.path().wstring() + L";" + testing::environment_value(L"PATH").value_or(L"")),
        log_(L"CORVANE_FAKE_LOG", (bin_.path() / "taskkill.log").wstring()) {
    // Copying happens after both variables are set, so every later run in the test finds this
    // copy.
    testing::copy_test_child(bin_.path(), L"taskkill.exe");
  }

  // Builds a node target with a fixed folder, name and memory size, and no protection. Any history
  // is written under data_, which the tests then read with load_kill_history.
  KillResult kill_pid(std::uint32_t pid) {
    KillTarget target;
    target.kind = Kind::node;
    target.pid = pid;
    target.folder = "C:\\dev\\web";
    target.name = "node";
    target.memory_bytes = 1234;
    return kill_target_blocking(target, {}, ProtectedLookup(), data_.path());
  }

  // The arguments of each taskkill run, in order.
  std::vector<std::vector<std::string>> runs() {
    std::vector<std::vector<std::string>> out;
    std::error_code ec;
    // No log file means taskkill never ran, which some tests expect.
    if (!std::filesystem::exists(bin_.path() / "taskkill.log", ec)) return out;
    const std::string log = testing::read_file(bin_.path() / "taskkill.log");
    std::size_t start = 0;
    while (start < log.size()) {
      // Each line of the log is one run.
      std::size_t end = log.find('\n', start);
      std::string line = log.substr(start, end - start);
      std::vector<std::string> fields;
      // Fields within a run are separated by NUL bytes.
      for (std::size_t from = 0; from < line.size();) {
        std::size_t nul = line.find('\0', from);
        fields.push_back(line.substr(from, nul - from));
        from = nul + 1;
      }
      // The fake writes its working folder first. Dropping it leaves only the arguments.
      fields.erase(fields.begin());  // the working folder
      out.push_back(fields);
      start = end + 1;
    }
    return out;
  }

  testing::TempDir bin_;
  testing::TempDir data_;
  testing::ScopedEnvironment path_;
  testing::ScopedEnvironment log_;
  testing::StandInFolder stand_ins_{bin_.path()};
};

TEST_F(TaskkillTest, SuccessRunsTheExactArgumentsAndRecordsTheStop) {
  // Exit code 0 with some stdout text counts as success.
  testing::ScopedEnvironment exit_code(L"CORVANE_FAKE_EXIT", L"0");
  testing::ScopedEnvironment out(L"CORVANE_FAKE_STDOUT", L"\u00caxito: processo encerrado.\r\n");
  const KillResult result = kill_pid(4242);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.error, std::nullopt);
  // Exactly one run, with the four arguments in this order.
  EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{{"/PID", "4242", "/T", "/F"}}));
  const auto history = load_kill_history(data_.path());
  // A successful stop adds exactly one history entry.
  ASSERT_EQ(history.size(), 1u);
}

TEST_F(TaskkillTest, FailuresGiveTaskkillsOwnErrorTextUnchanged) {
  // A non-zero exit makes the stop fail with taskkill's stderr as the error. That text is turned
  // to UTF-8 but otherwise kept, CRLF included, and an empty stderr gives an empty error.
  struct Case {
    const wchar_t* exit_code;
    const wchar_t* stderr_text;
    std::string error;
  } cases[] = {
      {L"128", L"ERRO: o processo \"4242\" n\u00e3o foi encontrado.\r\n",
       "ERRO: o processo \"4242\" n\xc3\xa3o foi encontrado.\r\n"},
      {L"1", L"", ""},
  };
  for (const auto& c : cases) {
    testing::ScopedEnvironment exit_code(L"CORVANE_FAKE_EXIT", c.exit_code);
    testing::ScopedEnvironment err(L"CORVANE_FAKE_STDERR", std::wstring(c.stderr_text));
    const KillResult result = kill_pid(4242);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
  }
  // One run per case, so each failure did reach taskkill.
  EXPECT_EQ(runs().size(), 2u);
  EXPECT_TRUE(load_kill_history(data_.path()).empty()) << "a failed stop records nothing";
}

TEST_F(TaskkillTest, ATaskkillThatHangsGivesTheTimeoutText) {
  // The fake waits on this event, so the kill gives up with the timeout text first. Releasing it
  // afterwards lets the fake end, and the final wait checks that the started programs finish
  // within 30 seconds.
  testing::ReleaseEvent release;
  testing::ScopedEnvironment wait(L"CORVANE_FAKE_WAIT_EVENT", release.wide_name());
  const KillResult result = kill_pid(7);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "timeout apos 10s esperando o comando");
  release.release();
  EXPECT_TRUE(testing::wait_for_started_programs(std::chrono::seconds(30)));
}

TEST_F(TaskkillTest, APidNowHeldByAnotherProgramIsNotStopped) {
  // The row named a node.exe; the pid now belongs to another program, listed under its own name.
  testing::ScopedEnvironment exit_code(L"CORVANE_FAKE_EXIT", L"0");
  testing::TempDir folder;
  // A real running process whose pid the target then names.
  testing::StartedProgram other(testing::test_child_path(), L"corvane_test_child sleep 60000", folder.path());
  KillTarget target;
  target.kind = Kind::node;
  target.pid = other.pid();
  target.name = "node.exe";
  // The row's name differs from the name the process table gives, so the stop is refused before
  // taskkill runs. The history stays empty and the process keeps running.
  const KillResult refused = kill_target_blocking(target, {}, ProtectedLookup(), data_.path());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "recusado: o PID " + std::to_string(other.pid()) +
                               " agora pertence a outro programa (corvane_test_child.exe)");
  EXPECT_TRUE(runs().empty()) << "taskkill ran";
  EXPECT_TRUE(other.running());
  EXPECT_TRUE(load_kill_history(data_.path()).empty());

  // Under the name the scan gives it, it goes ahead.
  target.name = "corvane_test_child.exe";
  // With the matching name, the same pid is stopped through one taskkill run.
  EXPECT_TRUE(kill_target_blocking(target, {}, ProtectedLookup(), data_.path()).ok);
  EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{{"/PID", std::to_string(other.pid()), "/T", "/F"}}));
}

TEST_F(TaskkillTest, TheRowsStartTimeDecidesWhetherThePidStillNamesIt) {
  testing::ScopedEnvironment exit_code(L"CORVANE_FAKE_EXIT", L"0");
  testing::TempDir folder;
  testing::StartedProgram other(testing::test_child_path(), L"corvane_test_child sleep 60000", folder.path());
  // The current start time of the process, which must be non-zero for the comparison that follows.
  const auto now = platform::find_process(other.pid());
  ASSERT_TRUE(now.has_value());
  ASSERT_GT(now->start_time, 0u);

  // The row's process started earlier and has gone; its pid now names this one, of the same name.
  KillTarget target;
  target.kind = Kind::node;
  target.pid = other.pid();
  target.name = "corvane_test_child.exe";
  // This start time is 100 earlier than the real one, so the row describes an older process and is
  // refused even though the names match.
  target.started_at_epoch = now->start_time - 100;
  const KillResult refused = kill_target_blocking(target, {}, ProtectedLookup(), data_.path());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "recusado: o PID " + std::to_string(other.pid()) +
                               " agora pertence a outro programa (corvane_test_child.exe)");
  EXPECT_TRUE(runs().empty()) << "taskkill ran";
  EXPECT_TRUE(load_kill_history(data_.path()).empty());

  // The same start time is the same process, whatever name the row gave it.
  target.name = "node.exe";
  // An equal start time is accepted even with a different name, so a known start time outweighs
  // the name.
  target.started_at_epoch = now->start_time;
  EXPECT_TRUE(kill_target_blocking(target, {}, ProtectedLookup(), data_.path()).ok);
  EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{{"/PID", std::to_string(other.pid()), "/T", "/F"}}));
}

TEST(TaskkillMissing, NoTaskkillGivesTheSystemText) {
  testing::TempDir empty;
  // PATH names only an empty folder, and StandInFolder points there too, so no taskkill can be
  // found. Only the " (os error 2)" ending is checked, not the system's wording.
  testing::ScopedEnvironment path(L"PATH", empty.path().wstring());
  testing::StandInFolder no_system_programs(empty.path());
  testing::TempDir data;
  KillTarget target;
  target.pid = 5;
  target.name = "node";
  const KillResult result = kill_target_blocking(target, {}, ProtectedLookup(), data.path());
  EXPECT_FALSE(result.ok);
  ASSERT_TRUE(result.error.has_value());
  EXPECT_TRUE(result.error->ends_with(" (os error 2)")) << *result.error;
}

}  // namespace
}  // namespace corvane
