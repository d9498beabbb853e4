/*
 * Tests the kill history store, a JSON array of records kept in a data folder. load_kill_history
 * gives the records in file order, and get_kill_history gives the JSON reply newest first.
 * append_kill_history_at adds one record with a given timestamp, and append_kill_history stamps
 * the current time. The parameterised file cases check two rules: blank content counts as an empty
 * history that an append may write, and any unreadable content is left byte for byte by an append.
 * The other tests cover the exact bytes written, the record cap, the size limit, a missing folder,
 * concurrent appends and the reader's error texts.
 */
#include "stores/kill_history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "inventory/data_file.h"
#include "common/json.h"
#include "common/json_read.h"
#include "support/json_shapes.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The command is put in unescaped, so callers pass only plain text without quotes or backslashes.
std::string record_text(std::string_view command, std::uint64_t timestamp) {
  return "{\"command\":\"" + std::string(command) + "\",\"timestamp_epoch\":" + std::to_string(timestamp) + "}";
}

// history_of(3) gives records r0, r1, r2 with timestamps 0, 1, 2. The cap test reads from the
// first surviving name how many were dropped.
std::string history_of(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += record_text("r" + std::to_string(i), i);
  }
  return text + "]";
}

std::vector<std::string> commands(const std::vector<StoredEntry>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.entry.command);
  return out;
}

// What load, get_kill_history and one append do with each kind of file content.
struct FileCase {
  // Names the generated test case.
  std::string label;
  std::string content;
  std::vector<std::string> loaded;  // the commands load_kill_history gives
  // true: the append adds "new" after the loaded records.
  bool append_writes;               // false: the append must leave the file byte for byte
  // Spaces put before the content's last byte, for a file past the size limit: made only by the
  // test that writes it, not by every run of the test program.
  std::size_t padding = 0;

  std::string file_content() const { return testing::padded_before_last_byte(content, padding); }
};

// gtest prints a case by its label instead of dumping the struct's bytes.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.label; }

class KillHistoryFileTest : public ::testing::TestWithParam<FileCase> {};

// Writes the case's content, reads it both ways, then appends "new" with pid 7 and timestamp 99.
// Every case with no loaded records must give the reply "[]".
TEST_P(KillHistoryFileTest, LoadGetAndAppend) {
  const FileCase& c = GetParam();
  TempDir dir;
  const auto path = kill_history_path(dir.path());
  const std::string content = c.file_content();
  write_file(path, content);

  EXPECT_EQ(commands(load_kill_history(dir.path())), c.loaded);
  if (c.loaded.empty()) {
    EXPECT_EQ(json::write_compact(get_kill_history(dir.path())), "[]");
  }

  // The entry's fields are command, folder, pid and memory_freed_bytes, in the order the
  // exact-bytes test writes them.
  append_kill_history_at(dir.path(), KillHistoryEntry{"new", std::nullopt, 7, std::nullopt}, 99);
  if (c.append_writes) {
    auto after = commands(load_kill_history(dir.path()));
    auto expected = c.loaded;
    expected.push_back("new");
    EXPECT_EQ(after, expected);
  } else {
    EXPECT_EQ(read_file(path), content);
  }
}

// Whitespace-only content, including Unicode spaces, counts as an empty history. A BOM, invalid
// UTF-8, a missing or null field, out-of-range, fractional or exponent numbers, a repeated
// declared key, the array form, trailing text or a file past the size limit make the whole history
// unreadable. One bad record spoils both, and a repeated undeclared key is fine.
INSTANTIATE_TEST_SUITE_P(
    Contents, KillHistoryFileTest,
    ::testing::Values(
        FileCase{"empty_text", "", {}, true},
        FileCase{"blank", "\n  \n\t", {}, true},
        FileCase{"unicode_blank", "\u00a0\u2003\n", {}, true},
        FileCase{"empty_array", "[]", {}, true},
        FileCase{"white_space_around", " \r\n[" + record_text("a", 1) + "]\r\n\t ", {"a"}, true},
        FileCase{"keys_in_any_order", "[{\"timestamp_epoch\":5,\"pid\":null,\"command\":\"a\"}]", {"a"}, true},
        FileCase{"undeclared_key_repeated",
                 "[{\"command\":\"a\",\"x\":1,\"x\":2,\"timestamp_epoch\":5}]", {"a"}, true},
        FileCase{"byte_order_mark", "\xEF\xBB\xBF[" + record_text("a", 1) + "]", {}, false},
        FileCase{"invalid_utf8", "[{\"command\":\"\xff\",\"timestamp_epoch\":1}]", {}, false},
        FileCase{"missing_timestamp", "[{\"command\":\"a\"}]", {}, false},
        FileCase{"missing_command", "[{\"timestamp_epoch\":1}]", {}, false},
        FileCase{"pid_too_large", "[{\"command\":\"a\",\"pid\":4294967296,\"timestamp_epoch\":1}]", {}, false},
        FileCase{"pid_negative", "[{\"command\":\"a\",\"pid\":-1,\"timestamp_epoch\":1}]", {}, false},
        FileCase{"timestamp_fraction", "[{\"command\":\"a\",\"timestamp_epoch\":1.0}]", {}, false},
        FileCase{"memory_exponent", "[{\"command\":\"a\",\"memory_freed_bytes\":1e3,\"timestamp_epoch\":1}]", {},
                 false},
        FileCase{"command_twice", "[{\"command\":\"a\",\"command\":\"b\",\"timestamp_epoch\":1}]", {}, false},
        FileCase{"command_null", "[{\"command\":null,\"timestamp_epoch\":1}]", {}, false},
        FileCase{"array_form_record", "[[\"a\",null,null,null,1]]", {}, false},
        FileCase{"one_bad_record_of_two", "[" + record_text("a", 1) + ",{\"command\":\"b\"}]", {}, false},
        FileCase{"object_at_top", "{\"command\":\"a\",\"timestamp_epoch\":1}", {}, false},
        FileCase{"text_after_array", "[] x", {}, false},
        FileCase{"larger_than_any_history", "[" + record_text("a", 1) + "]", {}, false, kMaxDataFileBytes},
        FileCase{"nul_and_garbage_after_array",
                 "[" + record_text("a", 1) + "]" + std::string(1, '\0') + "garbage", {}, false},
        FileCase{"not_json", "nope", {}, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A record's undeclared keys are skipped whatever they hold; out of range in a declared key, the
// same numbers make the history unreadable.
std::vector<FileCase> undeclared_and_declared_cases() {
  // Each undeclared shape appears twice under "x", before and after "command", and a second record
  // follows. So skipping must resume exactly at the next key and record.
  std::vector<FileCase> cases;
  for (const auto& shape : testing::undeclared_value_shapes()) {
    cases.push_back({"undeclared_" + shape.label,
                     "[{\"x\":" + shape.text + ",\"command\":\"a\",\"x\":" + shape.text +
                         ",\"timestamp_epoch\":1}," + record_text("b", 2) + "]",
                     {"a", "b"},
                     true});
  }
  for (const auto& shape : testing::numbers_beyond_double()) {
    // Shapes whose text starts with "[" are skipped here.
    if (shape.text.starts_with("[")) continue;
    cases.push_back({"declared_timestamp_" + shape.label,
                     "[{\"command\":\"a\",\"timestamp_epoch\":" + shape.text + "}]", {}, false});
    cases.push_back({"declared_pid_" + shape.label,
                     "[{\"command\":\"a\",\"pid\":" + shape.text + ",\"timestamp_epoch\":1}]", {}, false});
  }
  // The command holds the first of the deep values built with depth 1,000.
  cases.push_back({"declared_key_holding_a_deep_value",
                   "[{\"command\":" + testing::deep_values(1'000)[0].text + ",\"timestamp_epoch\":1}]", {}, false});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Members, KillHistoryFileTest, ::testing::ValuesIn(undeclared_and_declared_cases()),
                         [](const auto& info) { return info.param.label; });

// The bytes show two-space indentation, a fixed key order, escaped quote, backslash and tab, UTF-8
// written unchanged, and no final newline.
TEST(KillHistory, MissingFileIsCreatedWithExactBytes) {
  TempDir dir;
  EXPECT_EQ(json::write_compact(get_kill_history(dir.path())), "[]");
  append_kill_history_at(dir.path(), KillHistoryEntry{"node \"x\"", "C:\\dev\\ação\t", 42, 1048576}, 1700000000);
  EXPECT_EQ(read_file(kill_history_path(dir.path())),
            "[\n"
            "  {\n"
            "    \"command\": \"node \\\"x\\\"\",\n"
            "    \"folder\": \"C:\\\\dev\\\\ação\\t\",\n"
            "    \"pid\": 42,\n"
            "    \"memory_freed_bytes\": 1048576,\n"
            "    \"timestamp_epoch\": 1700000000\n"
            "  }\n"
            "]");
}

// The undeclared "extra" key is dropped, and the absent pid and memory_freed_bytes are written as
// null.
TEST(KillHistory, AbsentFieldsAndUndeclaredKeysAreWrittenBackNormalised) {
  TempDir dir;
  write_file(kill_history_path(dir.path()),
             "[{\"extra\":true,\"command\":\"a\",\"folder\":null,\"timestamp_epoch\":3}]");
  append_kill_history_at(dir.path(), KillHistoryEntry{"b", "/srv", std::nullopt, 5}, 4);
  EXPECT_EQ(read_file(kill_history_path(dir.path())),
            "[\n  {\n    \"command\": \"a\",\n    \"folder\": null,\n    \"pid\": null,\n"
            "    \"memory_freed_bytes\": null,\n    \"timestamp_epoch\": 3\n  },\n"
            "  {\n    \"command\": \"b\",\n    \"folder\": \"/srv\",\n    \"pid\": null,\n"
            "    \"memory_freed_bytes\": 5,\n    \"timestamp_epoch\": 4\n  }\n]");
}

// Appended with timestamps 30, 10, 20: the file keeps append order A, B, C, and the reply simply
// reverses it to C, B, A.
TEST(KillHistory, ReplyIsNewestFirstWhateverTheTimeStamps) {
  TempDir dir;
  append_kill_history_at(dir.path(), KillHistoryEntry{"A", std::nullopt, 1, std::nullopt}, 30);
  append_kill_history_at(dir.path(), KillHistoryEntry{"B", "f", std::nullopt, 2}, 10);
  append_kill_history_at(dir.path(), KillHistoryEntry{"C", std::nullopt, std::nullopt, std::nullopt}, 20);
  EXPECT_EQ(commands(load_kill_history(dir.path())), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(json::write_compact(get_kill_history(dir.path())),
            "[{\"command\":\"C\",\"folder\":null,\"pid\":null,\"memory_freed_bytes\":null,\"timestamp_epoch\":20},"
            "{\"command\":\"B\",\"folder\":\"f\",\"pid\":null,\"memory_freed_bytes\":2,\"timestamp_epoch\":10},"
            "{\"command\":\"A\",\"folder\":null,\"pid\":1,\"memory_freed_bytes\":null,\"timestamp_epoch\":30}]");
}

// With 499 records the result is 500 starting at r0. With 500 it is still 500, starting at r1.
// With 700, more than the cap already, it is 500 starting at r(701 - 500) = r201.
TEST(KillHistory, AppendKeepsTheNewest500) {
  for (std::size_t before : {499u, 500u, 700u}) {
    TempDir dir;
    write_file(kill_history_path(dir.path()), history_of(before));
    append_kill_history_at(dir.path(), KillHistoryEntry{"new", std::nullopt, std::nullopt, std::nullopt}, 1);
    auto records = load_kill_history(dir.path());
    const std::size_t expected = std::min<std::size_t>(before + 1, kKillHistoryCap);
    ASSERT_EQ(records.size(), expected) << before;
    EXPECT_EQ(records.back().entry.command, "new");
    EXPECT_EQ(records.front().entry.command, "r" + std::to_string(before + 1 - expected)) << before;
  }
}

// An append to a missing folder writes nothing and does not create it; the reply is still "[]".
TEST(KillHistory, MissingDataFolderIsNeverCreated) {
  TempDir dir;
  const auto folder = dir / "claude-memory";
  append_kill_history(folder, KillHistoryEntry{"a", std::nullopt, std::nullopt, std::nullopt});
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(json::write_compact(get_kill_history(folder)), "[]");
}

TEST(KillHistory, AnAppendKeepsTheFileWithinTheSizeLimitByDroppingTheOldest) {
  TempDir dir;
  const auto path = kill_history_path(dir.path());
  // 499 records of about 33,500 bytes: just below the limit.
  std::vector<StoredEntry> records;
  // Each command is padded to 33,400 bytes, so 499 records sit just under kMaxDataFileBytes. The
  // two asserts pin the total within 100,000 bytes of the limit.
  for (int i = 0; i < 499; ++i) {
    std::string name = "r" + std::to_string(i) + "-";
    name.resize(33'400, 'x');
    records.push_back(StoredEntry{KillHistoryEntry{name, "/srv", 1, 2}, static_cast<std::uint64_t>(i)});
  }
  write_file(path, write_kill_history_file(records));
  ASSERT_LT(std::filesystem::file_size(path), kMaxDataFileBytes);
  ASSERT_GT(std::filesystem::file_size(path) + 100'000, kMaxDataFileBytes);

  // A 100,000-byte command, which must push the file past the limit unless older records go.
  const std::string newest(100'000, 'n');
  append_kill_history_at(dir.path(), KillHistoryEntry{newest, std::nullopt, 9, std::nullopt}, 1000);

  EXPECT_LE(std::filesystem::file_size(path), kMaxDataFileBytes);
  auto after = load_kill_history(dir.path());
  ASSERT_GE(after.size(), 2u);
  EXPECT_LT(after.size(), 500u);
  EXPECT_EQ(after.back().entry.command, newest);
  // The oldest went, as few as the limit asks: the newest records are all there, in order.
  const std::size_t dropped = 499 + 1 - after.size();
  for (std::size_t i = 0; i + 1 < after.size(); ++i) EXPECT_EQ(after[i].timestamp_epoch, dropped + i);
  // Keeping one more old record must pass the limit, which shows no more were dropped than needed.
  std::vector<StoredEntry> one_more(records.end() - static_cast<std::ptrdiff_t>(after.size()), records.end());
  one_more.push_back(after.back());
  EXPECT_GT(write_kill_history_file(one_more).size(), kMaxDataFileBytes);

  // A record that alone passes the limit is dropped: the file stays as it was.
  const std::string before = read_file(path);
  // A command of kMaxDataFileBytes bytes cannot fit even alone.
  append_kill_history_at(dir.path(), KillHistoryEntry{std::string(kMaxDataFileBytes, 'z'), std::nullopt,
                                                      std::nullopt, std::nullopt}, 1001);
  EXPECT_EQ(read_file(path), before);
}

TEST(KillHistory, AppendStampsTheCurrentTime) {
  TempDir dir;
  // The bounds are read around the append, so its stamp must fall between them.
  const auto before = epoch_seconds(std::chrono::system_clock::now());
  append_kill_history(dir.path(), KillHistoryEntry{"a", std::nullopt, std::nullopt, std::nullopt});
  const auto after = epoch_seconds(std::chrono::system_clock::now());
  auto records = load_kill_history(dir.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_GE(records[0].timestamp_epoch, before);
  EXPECT_LE(records[0].timestamp_epoch, after);
}

TEST(KillHistory, EpochSecondsDropsTheFractionAndClampsBefore1970) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  // 1,999 ms truncates to 1. Any time before the epoch, even by one millisecond, clamps to 0.
  EXPECT_EQ(epoch_seconds(epoch + milliseconds(1999)), 1u);
  EXPECT_EQ(epoch_seconds(epoch), 0u);
  EXPECT_EQ(epoch_seconds(epoch - seconds(5)), 0u);
  EXPECT_EQ(epoch_seconds(epoch - milliseconds(1)), 0u);
}

TEST(KillHistory, ConcurrentAppendsLoseNoRecordAndReadersSeeWholeFiles) {
  // Appends from several threads, to two data folders, with a reader of the first file watching
  // every state it goes through: always a whole file that reads, never fewer records than before.
  TempDir first;
  TempDir second;
  // The writers are joined before this is cleared, so the reader keeps watching until the last
  // append has finished.
  std::atomic<bool> appending{true};
  std::size_t unreadable = 0;
  std::size_t shrank = 0;
  std::thread reader([&] {
    std::size_t last = 0;
    while (appending.load()) {
      // The program's own whole-file read, as the history's readers do.
      FileRead file = read_whole_file(kill_history_path(first.path()));
      // Before the first append there is no file; that is skipped, not counted as unreadable.
      if (file.missing) continue;  // not created yet
      if (file.error) {
        ++unreadable;
        continue;
      }
      auto records = json::read_text(file.bytes, read_stored_entry_list);
      if (!records) {
        ++unreadable;
        continue;
      }
      // last carries the previous readable count, so any shrinking between two reads is counted.
      if (records.value().size() < last) ++shrank;
      last = records.value().size();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Even threads write to the first folder and odd ones to the second: four threads times 25
    // appends gives 100 records per folder.
    threads.emplace_back([&, t] {
      const auto& folder = t % 2 == 0 ? first.path() : second.path();
      for (int i = 0; i < 25; ++i) {
        append_kill_history_at(folder, KillHistoryEntry{"t" + std::to_string(t), std::nullopt, std::nullopt, std::nullopt},
                               static_cast<std::uint64_t>(i));
      }
    });
  }
  for (auto& t : threads) t.join();
  appending = false;
  reader.join();
  EXPECT_EQ(unreadable, 0u);
  EXPECT_EQ(shrank, 0u);
  for (const auto* dir : {&first, &second}) {
    auto history = load_kill_history(dir->path());
    ASSERT_EQ(history.size(), 100u);
    // Each thread's records stand in the order it appended them, and only in its own folder.
    std::map<std::string, std::uint64_t> next;
    for (const auto& record : history) {
      const int t = std::stoi(record.entry.command.substr(1));
      EXPECT_EQ(t % 2, dir == &first ? 0 : 1) << record.entry.command;
      EXPECT_EQ(record.timestamp_epoch, next[record.entry.command]++) << record.entry.command;
    }
  }
}

TEST(KillHistory, ReaderTexts) {
  auto read = [](std::string_view text) { return json::read_text(text, read_stored_entry_list); };
  // Columns are 1-based characters: 16 is the closing brace, 23 the inner array's closing bracket,
  // and 29 the end of the repeated value.
  EXPECT_EQ(read("[{\"command\":\"a\"}]").error(), "missing field `timestamp_epoch` at line 1 column 16");
  EXPECT_EQ(read("[[\"a\",null,null,null,1]]").error(),
            "invalid type: sequence, expected struct StoredEntry at line 1 column 23");
  EXPECT_EQ(read("[{\"command\":\"a\",\"command\":\"b\",\"timestamp_epoch\":1}]").error(),
            "duplicate field `command` at line 1 column 29");
  // read_kill_history_entry reads one bare entry object, keys in any order, with the absent folder
  // and memory allowed.
  auto entry = json::read_text("{\"pid\":3,\"command\":\"x\",\"timestamp_epoch\":9}", read_kill_history_entry);
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_EQ(entry.value().command, "x");
  EXPECT_EQ(entry.value().pid, 3u);
}

}  // namespace
}  // namespace corvane
