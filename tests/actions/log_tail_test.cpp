#include "actions/log_tail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "common/os_error.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;
using testing::write_file;

constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

struct TailCase {
  const char* label;
  std::string content;
  std::uint64_t lines;
  std::string expected;
};

class LogTailLinesTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(LogTailLinesTest, KeepsTheLastLines) {
  const TailCase& c = GetParam();
  TempDir dir;
  write_file(dir / "app.log", c.content);
  auto tail = read_log_tail((dir / "app.log").string(), c.lines);
  ASSERT_TRUE(tail.ok()) << tail.error();
  EXPECT_EQ(tail.value(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LogTailLinesTest,
    ::testing::Values(
        TailCase{"empty_file", "", 300, ""},
        TailCase{"zero_lines", "a\nb\n", 0, ""},
        TailCase{"three_of_300", "a\nb\nc\n", 300, "a\nb\nc"},
        TailCase{"last_two", "a\nb\nc\n", 2, "b\nc"},
        TailCase{"huge_count", "a\nb\nc", kAll, "a\nb\nc"},
        TailCase{"crlf", "a\r\nb\r\nc\r\n", 300, "a\nb\nc"},
        TailCase{"no_final_newline", "a\nlast", 1, "last"},
        TailCase{"final_cr_kept_without_newline", "a\nb\r", 300, "a\nb\r"},
        TailCase{"lone_cr_inside_a_line", "a\rb\nc\n", 300, "a\rb\nc"},
        TailCase{"only_one_cr_dropped", "a\r\r\nb", 300, "a\r\nb"},
        TailCase{"empty_lines_kept", "\n\nx\n\n", 3, "\nx\n"},
        TailCase{"just_newline", "\n", 300, ""},
        TailCase{"invalid_bytes_replaced", "ok\n\xff\xfe z\n\xe2\x82", 300, "ok\n\uFFFD\uFFFD z\n\uFFFD"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LogTail, ReadsAtMostTheWindowBeforeTheEnd) {
  TempDir dir;
  const auto path = (dir / "app.log").string();
  // Exactly the window: read from the first byte.
  std::string content = "F" + std::string(kLogTailWindow - 2, 'x') + "\n";
  ASSERT_EQ(content.size(), kLogTailWindow);
  write_file(path, content);
  auto whole = read_log_tail(path, 1);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value().size(), kLogTailWindow - 1);
  EXPECT_EQ(whole.value().front(), 'F');
  // One byte more: the first byte is skipped.
  write_file(path, "0" + content);
  auto cut = read_log_tail(path, kAll);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut.value(), content.substr(0, content.size() - 1));
}

TEST(LogTail, AWindowStartingInsideACharacterBeginsWithReplacements) {
  TempDir dir;
  const auto path = (dir / "app.log").string();
  // "€" is E2 82 AC and the window starts after its first byte: 82 and AC each become U+FFFD and
  // the first line is partial.
  const std::string head = "first partial\n";
  const std::string tail_lines = "second\nthird";
  const std::string filler(kLogTailWindow - 2 - head.size() - tail_lines.size() - 1, 'y');
  const std::string after = head + filler + "\n" + tail_lines;
  ASSERT_EQ(after.size() + 2, kLogTailWindow);
  write_file(path, "older\n\xe2\x82\xac" + after);
  auto all = read_log_tail(path, kAll);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value(), "\uFFFD\uFFFD" + after);
  auto two = read_log_tail(path, 2);
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two.value(), tail_lines);
}

TEST(LogTail, BytesAddedAfterTheLengthWasMeasuredAreReadUpToOneMoreWindow) {
  TempDir dir;
  const auto path = (dir / "growing.log").string();
  // Measured at 6 bytes, the file now holds 12: the added line is read.
  write_file(path, "first\nadded\n");
  auto grown = read_log_tail_measured(path, kAll, 6);
  ASSERT_TRUE(grown.ok()) << grown.error();
  EXPECT_EQ(grown.value(), "first\nadded");

  // Measured as one window, the file has grown by more than another: the read ends after the
  // second window, in the middle of the lines written last.
  std::string content;
  for (std::size_t i = 0; content.size() < 3 * kLogTailWindow; ++i) content += "line " + std::to_string(i) + "\n";
  write_file(path, content);
  // All lines of the first `size` bytes, as the reader joins them.
  auto joined_prefix = [&](std::size_t size) {
    std::string prefix = content.substr(0, size);
    if (prefix.ends_with('\n')) prefix.pop_back();
    return prefix;
  };
  auto bounded = read_log_tail_measured(path, kAll, kLogTailWindow);
  ASSERT_TRUE(bounded.ok()) << bounded.error();
  EXPECT_EQ(bounded.value(), joined_prefix(2 * kLogTailWindow));

  // Measured at zero, as /proc files report, the file still yields its bytes, up to one window.
  auto unmeasured = read_log_tail_measured(path, kAll, 0);
  ASSERT_TRUE(unmeasured.ok()) << unmeasured.error();
  EXPECT_EQ(unmeasured.value(), joined_prefix(kLogTailWindow));
}

TEST(LogTail, FailuresGiveTheSystemText) {
  TempDir dir;
  const auto missing = read_log_tail((dir / "missing.log").string(), 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
  EXPECT_EQ(read_log_tail(dir.path().string(), 10).error(), directory_error_text());
  const std::string with_nul = (dir / "a.log").string() + std::string("\0x", 2);
  write_file(dir / "a.log", "secret\n");
  EXPECT_EQ(read_log_tail(with_nul, 10).error(), invalid_argument_error_text());
}

TEST(LogTail, BlockingJobForwardsToTheReader) {
  TempDir dir;
  write_file(dir / "app.log", "a\nb\n");
  auto tail = tail_log_blocking((dir / "app.log").string(), 1);
  ASSERT_TRUE(tail.ok());
  EXPECT_EQ(tail.value(), "b");
}

}  // namespace
}  // namespace corvane
