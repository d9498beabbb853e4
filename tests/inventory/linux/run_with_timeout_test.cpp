/*
 * Tests run_with_timeout, which starts a program from a name and an argument list, waits up to a
 * time limit and returns the exit code with standard output and standard error as raw bytes, or an
 * error text. The cases cover a normal exit, a program that cannot be found, large output on both
 * streams, a limit that runs out, and threads calling at the same time. When the limit runs out,
 * the call returns the timeout text and leaves the program running, so that test kills the program
 * itself.
 */
#include "inventory/run_with_timeout.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(RunWithTimeout, AFinishedProgramGivesItsExitCodeAndBothOutputs) {
  // The \377 escape writes one byte of value 0xFF, which is not valid text on its own. The
  // expected output shows it comes back unchanged.
  auto r = run_with_timeout({"sh", {"-c", "printf 'out\\377'; printf 'err' >&2; exit 7"}}, 10s);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().exit_code, 7u);
  EXPECT_EQ(r.value().stdout_bytes, "out\xFF");  // bytes as written, not decoded
  EXPECT_EQ(r.value().stderr_bytes, "err");
}

TEST(RunWithTimeout, AMissingProgramGivesTheSystemText) {
  // The lookup fails before anything runs, and the error is the system's message followed by "(os
  // error N)".
  auto r = run_with_timeout({"corvane-no-such-program", {"-ano"}}, 5s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(RunWithTimeout, LargeOutputOnBothStreamsIsComplete) {
  // Each of 50 rounds writes 6 characters repeated 20000 times (120000 bytes) to stdout, then
  // 120000 bytes to stderr. Both streams fill up, so the call has to drain them side by side to
  // collect every byte.
  auto r = run_with_timeout({"/usr/bin/python3",
                             {"-c",
                              "import sys\n"
                              "for i in range(50):\n"
                              "    sys.stdout.write('%06d' % i * 20000); sys.stdout.flush()\n"
                              "    sys.stderr.write('e' * 120000); sys.stderr.flush()\n"}},
                            30s);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().stdout_bytes.size(), 50u * 120000u);
  EXPECT_EQ(r.value().stdout_bytes.substr(r.value().stdout_bytes.size() - 6), "000049");
  EXPECT_EQ(r.value().stderr_bytes, std::string(50 * 120000, 'e'));
}

TEST(RunWithTimeout, TheLimitGivesTheTimeoutTextAndLeavesTheProgramRunning) {
  testing::TempDir dir;
  auto pid_file = dir / "pid";
  // The shell writes its own pid and then exec replaces itself with sleep, so the file holds the
  // pid of the program that outlives the one second limit.
  auto r = run_with_timeout({"sh", {"-c", "echo $$ > '" + pid_file.string() + "'; exec sleep 30"}}, 1s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "timeout apos 1s esperando o comando");
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  // Signal 0 only checks whether the process still exists.
  EXPECT_EQ(::kill(pid, 0), 0) << "the program was stopped";
  ::kill(pid, SIGKILL);  // the waiter thread reaps it
}

TEST(RunWithTimeout, TimeoutTextWritesWholeSeconds) {
  EXPECT_EQ(timeout_text(10s), "timeout apos 10s esperando o comando");
  EXPECT_EQ(timeout_text(5s), "timeout apos 5s esperando o comando");
}

TEST(RunWithTimeout, ConcurrentCallsEachGetTheirOwnOutput) {
  // Pipes leaking into programs started at the same moment by other threads would make calls
  // wait for the wrong program; every call here must finish with its own text.
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  // Eight threads each make ten calls. Each word such as "3-7" is unique, so output from another
  // call would be noticed.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &good] {
      for (int i = 0; i < 10; ++i) {
        std::string word = std::to_string(t) + "-" + std::to_string(i);
        auto r = run_with_timeout({"printf", {"%s", word}}, 20s);
        if (r.ok() && r.value().stdout_bytes == word && r.value().exit_code == 0) ++good[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 10) << "thread " << t;
}

}  // namespace
}  // namespace corvane
