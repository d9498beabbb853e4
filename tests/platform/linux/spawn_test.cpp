#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::platform {
namespace {

ChildOutcome run(const std::string& program, const std::vector<std::string>& args) {
  auto started = spawn_with_pipes(program, args, 0x08000000);
  if (!started) {
    ADD_FAILURE() << started.error();
    return {};
  }
  auto outcome = started.value().collect();
  if (!outcome) {
    ADD_FAILURE() << outcome.error();
    return {};
  }
  return std::move(outcome).value();
}

TEST(Spawn, SeparatesTheStreamsAndGivesTheExitCode) {
  auto out = run("sh", {"-c", "printf 'to out'; printf 'to err' >&2; exit 3"});
  EXPECT_EQ(out.stdout_bytes, "to out");
  EXPECT_EQ(out.stderr_bytes, "to err");
  EXPECT_EQ(out.exit_code, 3u);
}

TEST(Spawn, StandardInputIsTheNullDevice) {
  // A program that reads its input ends at once instead of waiting for a terminal.
  auto out = run("sh", {"-c", "cat; echo end"});
  EXPECT_EQ(out.stdout_bytes, "end\n");
  EXPECT_EQ(out.exit_code, 0u);
}

TEST(Spawn, ArgumentsArePassedUnchanged) {
  auto out = run("printf", {"[%s]", "two words", "", "$HOME", "a\"b"});
  EXPECT_EQ(out.stdout_bytes, "[two words][][$HOME][a\"b]");
}

TEST(Spawn, BothStreamsBeyondThePipeBufferAreComplete) {
  // Alternating 100 kB writes: a reader that drained one stream before the other would leave
  // the program blocked on the full pipe of the other.
  auto out = run("/usr/bin/python3", {"-c",
                                      "import sys\n"
                                      "for _ in range(20):\n"
                                      "    sys.stdout.write('o' * 100000); sys.stdout.flush()\n"
                                      "    sys.stderr.write('e' * 100000); sys.stderr.flush()\n"});
  EXPECT_EQ(out.stdout_bytes, std::string(2000000, 'o'));
  EXPECT_EQ(out.stderr_bytes, std::string(2000000, 'e'));
  EXPECT_EQ(out.exit_code, 0u);
}

TEST(Spawn, AKilledProgramReportsTheSignal) {
  auto out = run("sh", {"-c", "kill -9 $$"});
  EXPECT_EQ(out.exit_code, 128u + 9u);
}

TEST(Spawn, AMissingProgramGivesTheSystemText) {
  auto started = spawn_with_pipes("corvane-no-such-program", {}, 0);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
  auto by_path = spawn_with_pipes("/nonexistent/folder/program", {}, 0);
  ASSERT_FALSE(by_path.ok());
  EXPECT_EQ(by_path.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvane::platform
