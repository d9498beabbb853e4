#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "inventory/data_file.h"
#include "common/os_error.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;

TEST(DataFile, ReadWholeFileTellsMissingErrorAndContent) {
  TempDir dir;
  EXPECT_TRUE(read_whole_file(dir / "none.json").missing);
  EXPECT_TRUE(read_whole_file(dir / "no-folder" / "x.json").missing);
  testing::write_file(dir / "a.json", std::string("a\0b", 3));
  auto r = read_whole_file(dir / "a.json");
  EXPECT_FALSE(r.missing);
  EXPECT_FALSE(r.error.has_value());
  EXPECT_EQ(r.bytes, std::string("a\0b", 3));
  auto d = read_whole_file(dir.path());
  ASSERT_TRUE(d.error.has_value());
  EXPECT_EQ(*d.error, directory_error_text());
}

TEST(DataFile, ReadWholeFileReadsPastOneBuffer) {
  TempDir dir;
  std::string big(200'000, 'x');
  for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  testing::write_file(dir / "big.json", big);
  EXPECT_EQ(read_whole_file(dir / "big.json").bytes, big);
}

TEST(DataFile, ReplaceLeavesNoTemporary) {
  TempDir dir;
  auto target = dir / "data.json";
  ASSERT_TRUE(replace_file(target, "one").ok());
  EXPECT_EQ(testing::read_file(target), "one");
  ASSERT_TRUE(replace_file(target, "two").ok());
  EXPECT_EQ(testing::read_file(target), "two");
  ASSERT_TRUE(replace_file(target, "").ok());
  EXPECT_EQ(testing::read_file(target), "");
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(DataFile, ReplaceNeverCreatesTheFolderAndFailsWithTheSystemText) {
  TempDir dir;
  auto r = replace_file(dir / "missing" / "data.json", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find(" (os error "), std::string::npos) << r.error();
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(DataFile, ReplaceOverADirectoryFailsAndCleansUp) {
  TempDir dir;
  std::filesystem::create_directory(dir / "taken");
  testing::write_file(dir / "taken" / "inside", "keep");
  auto r = replace_file(dir / "taken", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(testing::read_file(dir / "taken" / "inside"), "keep");
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(DataFile, AReaderDuringManyReplacementsSeesOnlyWholeVersions) {
  // Version i: its number on the first line, then a filler whose length and byte depend on i, so a
  // part of a version, or a mix of two, is told apart from every whole one.
  auto version = [](int i) {
    return "v" + std::to_string(i) + "\n" +
           std::string(static_cast<std::size_t>(200000 + 4099 * (i % 17)), static_cast<char>('a' + i % 26));
  };
  TempDir dir;
  const auto target = dir / "data.json";
  ASSERT_TRUE(replace_file(target, version(0)).ok());

  // The reader reads at most once per version, as the program's readers do (one read per
  // request): a reader that reopens the file the instant it closed it would keep Windows from ever
  // renaming over it. Each read still overlaps the writing and renaming of the next version.
  constexpr int kVersions = 150;
  std::mutex mutex;
  std::condition_variable progressed;
  int written = 0;
  std::thread writer([&] {
    for (int i = 1; i <= kVersions; ++i) {
      EXPECT_TRUE(replace_file(target, version(i)).ok()) << i;
      std::lock_guard<std::mutex> hold(mutex);
      written = i;
      progressed.notify_all();
    }
  });
  int reads = 0;
  int torn = 0;
  std::string first_torn;
  for (int seen = 0; seen < kVersions;) {
    FileRead read = read_whole_file(target);
    ++reads;
    // A missing file or a failed read counts as a torn read (the writer is still to be joined).
    const std::string bytes = read.missing ? "(missing)" : read.error ? "(error: " + *read.error + ")" : read.bytes;
    int i = -1;
    if (bytes.starts_with("v")) i = std::atoi(bytes.c_str() + 1);
    if (i < 0 || i > kVersions || bytes != version(i)) {
      if (torn++ == 0) first_torn = bytes.substr(0, 40) + "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    std::unique_lock<std::mutex> lock(mutex);
    progressed.wait(lock, [&] { return written != seen; });
    seen = written;
  }
  writer.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads; first: " << first_torn;
  EXPECT_EQ(testing::read_file(target), version(kVersions));
}

TEST(DataFile, DataFileTextSortsEmptyUnreadableAndText) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool empty;
    bool error;
  } cases[] = {
      {"blank", " \n\t\xe2\x80\x83", true, false},
      {"only-bom", "\xEF\xBB\xBF", false, false},  // not blank: the parser decides
      {"latin1", "{\"a\":\"\xe9\"}", false, true},
      {"object", "{}", false, false},
      // Valid JSON, but larger than any real data file: refused unread.
      {"too-large", "[" + std::string(kMaxDataFileBytes, ' ') + "]", false, true},
      {"largest", "[" + std::string(kMaxDataFileBytes - 2, ' ') + "]", false, false},
  };
  for (const auto& c : cases) {
    testing::write_file(dir / c.name, c.bytes);
    auto r = read_data_file(dir / c.name);
    EXPECT_EQ(r.empty, c.empty) << c.name;
    EXPECT_EQ(r.error.has_value(), c.error) << c.name;
    if (c.bytes.size() > kMaxDataFileBytes) {
      EXPECT_EQ(r.error.value_or(""), file_too_large_error_text());
    }
    if (!c.empty && !c.error) {
      EXPECT_EQ(r.text, c.bytes) << c.name;
    }
  }
  EXPECT_TRUE(read_data_file(dir / "missing").empty);
}

}  // namespace
}  // namespace corvane
