#include "actions/log_tail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;
using testing::write_file;

constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

TEST(LogTail, CostDoesNotDependOnTheFileBeyondTheWindow) {
  TempDir dir;
  const auto path = (dir / "big.log").string();
  // A sparse 64 MiB file whose last line lies inside the window; the zeros before it are never read.
  {
    write_file(path, "");
    ASSERT_EQ(::truncate(path.c_str(), 64 << 20), 0);
    FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("\nthe end\n", f);
    std::fclose(f);
  }
  auto tail = read_log_tail(path, 1);
  ASSERT_TRUE(tail.ok());
  EXPECT_EQ(tail.value(), "the end");
}

TEST(LogTail, FailuresGiveTheSystemText) {
  TempDir dir;
  EXPECT_EQ(read_log_tail((dir / "missing.log").string(), 10).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_log_tail(dir.path().string(), 10).error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_log_tail("", 10).error(), "No such file or directory (os error 2)");
  const std::string with_nul = (dir / "a.log").string() + std::string("\0x", 2);
  write_file(dir / "a.log", "secret\n");
  EXPECT_EQ(read_log_tail(with_nul, 10).error(), "Invalid argument (os error 22)");
}

TEST(LogTail, RefusesFifosAndDevicesWithoutBlocking) {
  TempDir dir;
  const auto fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody writes to the FIFO: opening or reading it for real would wait forever.
  auto from_fifo = read_log_tail(fifo, 10);
  ASSERT_FALSE(from_fifo.ok());
  EXPECT_EQ(from_fifo.error(), "o caminho nao e um arquivo comum: " + fifo);
  // /dev/zero never ends.
  auto from_device = read_log_tail("/dev/zero", 10);
  ASSERT_FALSE(from_device.ok());
  EXPECT_EQ(from_device.error(), "o caminho nao e um arquivo comum: /dev/zero");
}

TEST(LogTail, AFileThatReportsNoLengthButYieldsDataIsReadUpToTheBound) {
  // The page map of a process reports size 0 and yields 8 bytes per page of its address space:
  // hundreds of gigabytes read to its end.
  const std::string pagemap = "/proc/self/pagemap";
  struct stat st {};
  if (::stat(pagemap.c_str(), &st) != 0 || st.st_size != 0) GTEST_SKIP() << "no " << pagemap;
  auto tail = read_log_tail(pagemap, kAll);
  ASSERT_TRUE(tail.ok()) << tail.error();
  // Each byte decodes to at most three (one U+FFFD).
  EXPECT_LE(tail.value().size(), 3 * kLogTailWindow);
}

}  // namespace
}  // namespace corvane
