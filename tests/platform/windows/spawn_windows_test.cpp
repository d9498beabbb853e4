// Starting programs with pipes on Windows, with the helper program corvane_test_child.exe.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "common/command_line.h"
#include "common/os_error.h"
#include "inventory/run_with_timeout.h"
#include "platform/spawn.h"
#include "support/started_programs.h"
#include "support/temp_dir.h"
#include "support/windows_child.h"

namespace corvane::platform {
namespace {

// The helper's path as a narrow string, the form spawn_with_pipes and ExternalCommand take.
std::string child() { return testing::test_child_path().string(); }

// On a failed start or collect, this records a test failure and returns an empty ChildOutcome. The
// calling test then fails on its values instead of reading an error result.
ChildOutcome run(const std::vector<std::string>& args) {
  auto started = spawn_with_pipes(child(), args, kCreateNoWindow);
  EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
  if (!started) return {};
  auto outcome = started.value().collect();
  EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? "" : outcome.error());
  return outcome.ok() ? outcome.value() : ChildOutcome{};
}

// From the expectations, "streams 5 3 7" writes five 'o' to stdout, three 'e' to stderr, and exits
// with 7.
TEST(SpawnWindows, SeparatesTheStreamsAndGivesTheExitCode) {
  auto outcome = run({"streams", "5", "3", "7"});
  EXPECT_EQ(outcome.stdout_bytes, "ooooo");
  EXPECT_EQ(outcome.stderr_bytes, "eee");
  EXPECT_EQ(outcome.exit_code, 7u);
}

// The sizes are far beyond a pipe's buffer. A collect that read one pipe to its end before the
// other could stall with the child blocked writing, so completeness of both shows they are drained
// together.
TEST(SpawnWindows, BothStreamsBeyondThePipeBufferAreComplete) {
  auto outcome = run({"streams", "1000000", "700000", "0"});
  EXPECT_EQ(outcome.stdout_bytes.size(), 1000000u);
  EXPECT_EQ(outcome.stderr_bytes.size(), 700000u);
  EXPECT_EQ(outcome.exit_code, 0u);
}

// The helper's "stdin" mode writes "0" here, which the test takes as input from the null device.
TEST(SpawnWindows, StandardInputIsTheNullDevice) { EXPECT_EQ(run({"stdin"}).stdout_bytes, "0"); }

// What the program's own splitting rule gives back, argument by argument.
TEST(SpawnWindows, ArgumentsArriveUnchanged) {
  // The list covers the empty string, embedded and lone quotes, trailing and doubled backslashes
  // before a quote, a UNC path, text cmd would treat specially (%PATH%, ^&|<>), UTF-8, a lone
  // space and a newline.
  const std::vector<std::string> args = {
      "plain", "", "two words", "tab\there", "quote\"inside", "\"", "trailing\\", "trailing\\\\",
      "back\\\\\"quote", "C:\\Program Files\\x\\", "\\\\server\\share", "a\\b\\c", "%PATH%", "^&|<>",
      "caf\xc3\xa9 \xe2\x82\xac", " ", "\\\"", "new\nline",
  };
  std::vector<std::string> request = {"args"};
  request.insert(request.end(), args.begin(), args.end());
  std::string expected;
  // The helper echoes each argument followed by a NUL, so "plain" then "" gives "plain\0\0".
  for (const auto& a : args) expected += a + std::string(1, '\0');
  EXPECT_EQ(run(request).stdout_bytes, expected);
}

// A name holding a double quote is refused with the invalid-argument text rather than being
// started.
TEST(SpawnWindows, AMissingProgramGivesTheSystemText) {
  auto started = spawn_with_pipes("corvane-no-such-program", {}, kCreateNoWindow);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), os_error_text(ERROR_FILE_NOT_FOUND));
  auto quoted = spawn_with_pipes("bad\"name", {}, kCreateNoWindow);
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error(), invalid_argument_error_text());
}

// Two copies lie in folders put at the front of PATH, and "corvane-probe" is given without ".exe".
// The log path is set in the environment for whichever copy starts.
TEST(SpawnWindows, ABareNameIsFoundOnPathInOrderWithExeAdded) {
  testing::TempDir first, second;
  testing::copy_test_child(first.path(), L"corvane-probe.exe");
  testing::copy_test_child(second.path(), L"corvane-probe.exe");
  auto path = testing::environment_value(L"PATH").value_or(L"");
  testing::ScopedEnvironment on_path(L"PATH", first.path().wstring() + L";" + second.path().wstring() + L";" + path);
  testing::ScopedEnvironment log_file(L"CORVANE_FAKE_LOG", (first.path() / "log.txt").wstring());
  auto started = spawn_with_pipes("corvane-probe", {"x y"}, kCreateNoWindow);
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(started.value().collect().ok());
  const std::string log = testing::read_file(first.path() / "log.txt");
  // The length 6 is given because the literal begins with a NUL; without it the string would be
  // empty. The log's end shows "x y" arriving as one argument.
  EXPECT_TRUE(log.ends_with(std::string("\0x y\0\n", 6))) << log;
}

// The "wait" helper blocks on the release event, so the one-second limit expires. The test then
// checks that run_with_timeout did not end it, releases it, and waits up to 30 s for it to exit.
// The last run shows a quick command still gives its exit code and output under a timeout.
TEST(SpawnWindows, RunWithTimeoutGivesTheTimeoutTextAndLeavesTheProgramRunning) {
  testing::ReleaseEvent release;
  auto outcome = run_with_timeout(ExternalCommand{child(), {"wait", release.name()}, kCreateNoWindow},
                                  std::chrono::seconds(1));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "timeout apos 1s esperando o comando");
  const auto running = testing::started_programs_running();
  EXPECT_TRUE(std::any_of(running.begin(), running.end(),
                          [](const auto& p) { return p.name == L"corvane_test_child.exe"; }))
      << "the program was not left running";
  release.release();
  EXPECT_TRUE(testing::wait_for_started_programs(std::chrono::seconds(30)));
  auto quick = run_with_timeout(ExternalCommand{child(), {"streams", "2", "1", "3"}, kCreateNoWindow},
                                std::chrono::seconds(60));
  ASSERT_TRUE(quick.ok()) << quick.error();
  EXPECT_EQ(quick.value().exit_code, 3u);
  EXPECT_EQ(quick.value().stdout_bytes, "oo");
}

// The command lines themselves, read back by the system's own splitting rule.
TEST(CommandLineWindows, TheSystemSplitsEachQuotedArgumentBack) {
  // These are the hard cases for quoting: the empty string, a lone quote, backslashes before the
  // closing quote and before an embedded quote, a tab, and UTF-8 with a quote.
  const std::vector<std::string> args = {"", "a b", "\"", "x\\", "x\\\\\"", "\\\\\\", "a\tb", "\xe2\x82\xac \\\""};
  auto line = windows_command_line("C:\\Program Files\\p.exe", args);
  ASSERT_TRUE(line.has_value());
  int count = 0;
  std::wstring wide;
  // The first call, with no buffer, returns the UTF-16 length. The byte count excludes any
  // terminator, and c_str supplies it for CommandLineToArgvW.
  int n = MultiByteToWideChar(CP_UTF8, 0, line->data(), static_cast<int>(line->size()), nullptr, 0);
  wide.resize(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, line->data(), static_cast<int>(line->size()), wide.data(), n);
  wchar_t** parts = CommandLineToArgvW(wide.c_str(), &count);
  ASSERT_NE(parts, nullptr);
  // parts[0] is the program path, hence one more than the arguments.
  ASSERT_EQ(static_cast<std::size_t>(count), args.size() + 1);
  EXPECT_EQ(std::wstring(parts[0]), L"C:\\Program Files\\p.exe");
  for (std::size_t i = 0; i < args.size(); ++i) {
    // With -1 as the length the count includes the terminating NUL, so the string is sized m - 1.
    int m = WideCharToMultiByte(CP_UTF8, 0, parts[i + 1], -1, nullptr, 0, nullptr, nullptr);
    std::string back(static_cast<std::size_t>(m > 0 ? m - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, parts[i + 1], -1, back.data(), m, nullptr, nullptr);
    EXPECT_EQ(back, args[i]) << "argument " << i;
  }
  // The array from CommandLineToArgvW is one block freed with LocalFree.
  LocalFree(parts);
}

}  // namespace
}  // namespace corvane::platform
