/*
 * Checks the dev-registry.json file that sits in a data folder. load_registry reads it into a
 * RegistryMap of key and entry pairs in file order, read_registry_map parses text directly, and
 * remove_registry_entry deletes one key and rewrites the file. Loading always returns a map. A
 * missing, blank, unreadable, oversized or non-UTF-8 file gives an empty map with no output, while
 * text that is not a valid registry gives an empty map and one line on standard error. Removal
 * writes other members back as read, undeclared ones included. It writes nothing when nothing
 * changes, fails on a file it cannot read, and loses no change when calls overlap.
 */
#include "inventory/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "inventory/data_file.h"
#include "common/os_error.h"
#include "common/json.h"
#include "support/json_shapes.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using corvane::testing::read_file;
using corvane::testing::TempDir;
using corvane::testing::write_file;

// The first entry is in object form with every member. The second leaves out the optional port and
// log. Backslashes are doubled twice, once for C++ and once for JSON.
const char kTwoEntries[] =
    "{\n"
    "  \"C:\\\\Dev\\\\App\": {\"pid\": 4242, \"port\": 3000, \"cmd\": \"npm run dev\", \"log\": \"C:\\\\Dev\\\\App\\\\dev.log\","
    " \"startedAt\": \"2024-05-01 10:00\"},\n"
    "  \"api\": {\"pid\": 77, \"cmd\": \"python -m api\", \"startedAt\": \"ontem\"}\n"
    "}";

// Loads with the standard error stream captured.
RegistryMap load_quietly(const TempDir& dir, std::string& err) {
  // The capture must end with GetCapturedStderr before another capture starts. Both calls sit here
  // so that err holds only what load_registry printed.
  CaptureStderr();
  RegistryMap map = load_registry(dir.path());
  err = GetCapturedStderr();
  return map;
}

TEST(Registry, ReadsEntriesInFileOrder) {
  TempDir dir;
  write_file(registry_path(dir.path()), kTwoEntries);
  std::string err;
  RegistryMap map = load_quietly(dir, err);
  EXPECT_EQ(err, "");
  ASSERT_EQ(map.size(), 2u);
  // RegistryMap is indexed by position, so [0] is the first key in the file, and its JSON escapes
  // decode to single backslashes.
  EXPECT_EQ(map[0].first, "C:\\Dev\\App");
  EXPECT_EQ(map[0].second.pid, 4242u);
  EXPECT_EQ(map[0].second.port, std::optional<std::uint16_t>(3000));
  EXPECT_EQ(map[0].second.cmd, "npm run dev");
  EXPECT_EQ(map[0].second.log, std::optional<std::string>("C:\\Dev\\App\\dev.log"));
  EXPECT_EQ(map[0].second.started_at, "2024-05-01 10:00");
  EXPECT_EQ(map[1].first, "api");
  EXPECT_FALSE(map[1].second.port.has_value());
  EXPECT_FALSE(map[1].second.log.has_value());
  // The file sits directly in the given folder under a fixed name.
  EXPECT_EQ(registry_path(dir.path()), dir.path() / "dev-registry.json");
}

TEST(Registry, EmptyWithoutAnyReport) {
  // Blank text, Unicode white space included, and an empty object all count as a registry with no
  // entries.
  const char* contents[] = {"", "  \n\t\r\n", "{}", " {} \n", "\xE2\x80\x83"};  // the last is an em space
  for (const char* text : contents) {
    TempDir dir;
    write_file(registry_path(dir.path()), text);
    std::string err;
    EXPECT_TRUE(load_quietly(dir, err).empty()) << text;
    EXPECT_EQ(err, "") << text;
  }
  TempDir dir;
  std::string err;
  EXPECT_TRUE(load_quietly(dir, err).empty());  // no file
  EXPECT_EQ(err, "");
  TempDir no_folder_parent;
  CaptureStderr();
  // This path under the temporary folder was never created.
  EXPECT_TRUE(load_registry(no_folder_parent / "missing").empty());  // no folder
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(Registry, UnreadableOrNonUtf8FileIsEmptySilently) {
  TempDir dir;
  // A directory at the file's path cannot be read as a file. It counts as unreadable, not
  // malformed, so nothing is reported.
  std::filesystem::create_directory(registry_path(dir.path()));  // a folder in the file's place
  std::string err;
  EXPECT_TRUE(load_quietly(dir, err).empty());
  EXPECT_EQ(err, "");
  TempDir latin1;
  // The key holds a byte that is not valid UTF-8. Such a file is handled like an unreadable one:
  // empty and silent.
  write_file(registry_path(latin1.path()), "{\"caf\xE9\": {\"pid\": 1, \"cmd\": \"x\", \"startedAt\": \"y\"}}");
  EXPECT_TRUE(load_quietly(latin1, err).empty());
  EXPECT_EQ(err, "");
}

TEST(Registry, OneByteOrderMarkIsSkipped) {
  TempDir plain;
  TempDir marked;
  write_file(registry_path(plain.path()), kTwoEntries);
  // Exactly one leading byte order mark is skipped, so both files must give the same keys and PIDs
  // in the same order.
  write_file(registry_path(marked.path()), std::string("\xEF\xBB\xBF") + kTwoEntries);
  std::string err;
  RegistryMap a = load_quietly(plain, err);
  RegistryMap b = load_quietly(marked, err);
  EXPECT_EQ(err, "");
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].first, b[i].first);
    EXPECT_EQ(a[i].second.pid, b[i].second.pid);
  }
}

TEST(Registry, AFileLargerThanAnyRealRegistryIsUnreadableAndNeverRewritten) {
  TempDir dir;
  // The padding alone is kMaxDataFileBytes long, so the whole text passes the limit by the length
  // of the JSON around it.
  const std::string text = "{\"api\": {\"pid\": 1, \"cmd\": \"c\", \"startedAt\": \"t\"}" +
                           std::string(kMaxDataFileBytes, ' ') + "}";
  write_file(registry_path(dir.path()), text);
  std::string err;
  EXPECT_TRUE(load_quietly(dir, err).empty());
  EXPECT_EQ(err, "");  // unreadable, so silent
  CaptureStderr();
  auto removed = remove_registry_entry(dir.path(), "api");
  // The captured output is read only to end the capture.
  GetCapturedStderr();
  ASSERT_FALSE(removed.ok());
  // Removal returns the size error instead of treating the file as empty. The unchanged file size
  // shows that the file was not rewritten.
  EXPECT_EQ(removed.error(), file_too_large_error_text());
  EXPECT_EQ(std::filesystem::file_size(registry_path(dir.path())), text.size());
}

TEST(Registry, AFileThatDoesNotReadIsReportedAndEmpty) {
  struct Case {
    std::string text;
    std::string reason_start;  // the reader's description begins so
  };
  const std::string entry = "{\"pid\": 1, \"cmd\": \"x\", \"startedAt\": \"y\"}";
  // Every text here must fail to read. An empty reason_start checks only the prefix and the shape
  // of the report. Two marks, a lone mark, text after the object and a NUL before a second object
  // fail as JSON. The rest fail on the entry: pid must be an integer within u32 and port within
  // u16, with no fraction or exponent; cmd and startedAt are required strings; a declared field
  // may not repeat; keys are case-sensitive; an array entry needs exactly five elements. A value
  // 1,000 levels deep in a declared place still fails on type or length.
  const Case cases[] = {
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", ""},                                  // two marks
      {"\xEF\xBB\xBF", ""},                                                // a mark alone is not blank
      {"not json", ""},
      {"[]", "invalid type: sequence, expected a map"},
      {"{} {}", ""},
      {std::string("{}") + '\0' + "{\"a\": " + entry + "}", ""},
      {"{\"a\": " + entry + ", \"b\": {\"pid\": 2, \"startedAt\": \"y\"}}", "missing field `cmd`"},
      {"{\"a\": {\"pid\": \"12\", \"cmd\": \"x\", \"startedAt\": \"y\"}}", "invalid type: string \"12\", expected u32"},
      {"{\"a\": {\"pid\": -1, \"cmd\": \"x\", \"startedAt\": \"y\"}}", "invalid value: integer `-1`, expected u32"},
      {"{\"a\": {\"pid\": 4294967296, \"cmd\": \"x\", \"startedAt\": \"y\"}}", "invalid value: integer `4294967296`"},
      {"{\"a\": {\"pid\": 1.0, \"cmd\": \"x\", \"startedAt\": \"y\"}}", "invalid type: floating point `1.0`"},
      {"{\"a\": {\"pid\": 1e2, \"cmd\": \"x\", \"startedAt\": \"y\"}}", "invalid type: floating point `1e2`"},
      {"{\"a\": {\"pid\": 1, \"port\": 65536, \"cmd\": \"x\", \"startedAt\": \"y\"}}", "invalid value: integer `65536`"},
      {"{\"a\": {\"pid\": null, \"cmd\": \"x\", \"startedAt\": \"y\"}}", "invalid type: null, expected u32"},
      {"{\"a\": {\"pid\": 1, \"cmd\": null, \"startedAt\": \"y\"}}", "invalid type: null, expected a string"},
      {"{\"a\": {\"pid\": 1, \"pid\": 2, \"cmd\": \"x\", \"startedAt\": \"y\"}}", "duplicate field `pid`"},
      {"{\"a\": [1, null, \"x\", null]}", "invalid length 4, expected struct RegistryEntry with 5 elements"},
      {"{\"a\": \"text\"}", "invalid type: string \"text\", expected struct RegistryEntry"},
      {"{\"a\": {\"Pid\": 1, \"cmd\": \"x\", \"startedAt\": \"y\"}}", "missing field `pid`"},
      // Declared members keep their ranges, also beyond a double's.
      {"{\"a\": {\"pid\": 1e400, \"cmd\": \"x\", \"startedAt\": \"y\"}}", "invalid type: floating point `1e400`, expected u32"},
      {"{\"a\": {\"pid\": 1, \"port\": -1e400, \"cmd\": \"x\", \"startedAt\": \"y\"}}",
       "invalid type: floating point `-1e400`, expected u16"},
      {"{\"a\": {\"pid\": " + std::string(400, '9') + ", \"cmd\": \"x\", \"startedAt\": \"y\"}}",
       "invalid value: integer `999"},
      {"{\"a\": [" + std::string(309, '1') + ", null, \"x\", null, \"y\"]}", "invalid value: integer `111"},
      {"{\"a\": {\"pid\": 1, \"cmd\": " + testing::deep_values(1'000)[0].text + ", \"startedAt\": \"y\"}}",
       "invalid type: sequence, expected a string"},
      {"{\"a\": [1, null, \"x\", null, \"y\", " + testing::deep_values(1'000)[1].text + "]}",
       "invalid length 6, expected struct RegistryEntry with 5 elements"},
  };
  // The report is a single line: the fixed prefix, the reader's reason, a position starting " at
  // line ", and one closing newline.
  for (const auto& c : cases) {
    TempDir dir;
    write_file(registry_path(dir.path()), c.text);
    std::string err;
    EXPECT_TRUE(load_quietly(dir, err).empty()) << c.text;
    const std::string prefix = "falha ao parsear dev-registry.json: ";
    ASSERT_TRUE(err.starts_with(prefix)) << c.text << " -> " << err;
    EXPECT_TRUE(err.ends_with("\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(" at line "), std::string::npos) << err;
    // reason_start must match the text right after the prefix.
    EXPECT_TRUE(err.substr(prefix.size()).starts_with(c.reason_start)) << c.text << " -> " << err;
  }
}

TEST(Registry, ArrayFormNullsAndUnknownMembers) {
  // Three equal forms of one entry. The first is a five-element array in the order pid, port, cmd,
  // log, startedAt. The second is an object with explicit nulls for the optional members. The
  // third is an object in another order whose undeclared extra and differently cased PID are both
  // ignored.
  auto map = read_registry_map(
      "{\"a\": [7, null, \"run\", null, \"hoje\"],"
      " \"b\": {\"pid\": 7, \"port\": null, \"cmd\": \"run\", \"log\": null, \"startedAt\": \"hoje\"},"
      " \"c\": {\"startedAt\": \"hoje\", \"cmd\": \"run\", \"pid\": 7, \"extra\": {\"x\": [1, 2]}, \"PID\": \"no\"}}");
  ASSERT_TRUE(map.ok()) << map.error();
  ASSERT_EQ(map.value().size(), 3u);
  for (const auto& [key, e] : map.value()) {
    EXPECT_EQ(e.pid, 7u) << key;
    EXPECT_FALSE(e.port.has_value()) << key;
    EXPECT_EQ(e.cmd, "run") << key;
    EXPECT_FALSE(e.log.has_value()) << key;
    EXPECT_EQ(e.started_at, "hoje") << key;
  }
}

// The text without white space outside its strings.
std::string without_blanks(const std::string& text) {
  // Only spaces and newlines outside strings are dropped, so the two texts compare apart from
  // layout.
  std::string out;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      // escaped is true only for the character right after a backslash, so an escaped quote does
      // not close the string. Example: in "a\"b" the backslash sets escaped, the next quote keeps
      // in_string true and clears escaped, and the final quote closes the string.
      in_string = escaped || c != '"';
      escaped = !escaped && c == '\\';
    } else if (c == ' ' || c == '\n') {
      continue;
    } else {
      // The opening quote is still copied below and starts a string.
      in_string = c == '"';
    }
    out += c;
  }
  return out;
}

// Members that an entry does not declare are skipped whatever they hold, and a removal writes them
// back as read.
TEST(Registry, UndeclaredMembersAreSkippedWhateverTheyHold) {
  // Each shape from undeclared_value_shapes, plus those from deep_values(10'000), is tried as the
  // value of an undeclared member.
  auto shapes = testing::undeclared_value_shapes();
  for (auto& shape : testing::deep_values(10'000)) shapes.push_back(std::move(shape));
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.label);
    TempDir dir;
    // The undeclared key x appears twice, around the declared members. The expected output holds
    // both copies, so a repeated undeclared key is written back and not merged.
    const std::string kept = "{\"x\":" + shape.text + ",\"pid\":7,\"cmd\":\"run\",\"x\":" + shape.text +
                             ",\"startedAt\":\"t\"}";
    write_file(registry_path(dir.path()), "{\"keep\": " + kept + ", \"gone\": [8, null, \"c\", null, \"t\"]}");
    std::string err;
    RegistryMap map = load_quietly(dir, err);
    EXPECT_EQ(err, "");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].first, "keep");
    EXPECT_EQ(map[0].second.pid, 7u);
    EXPECT_EQ(map[0].second.cmd, "run");
    EXPECT_EQ(map[1].second.pid, 8u);

    auto removed = remove_registry_entry(dir.path(), "gone");
    ASSERT_TRUE(removed.ok()) << removed.error();
    const std::string written = read_file(registry_path(dir.path()));
    // The comparison ignores layout outside strings, since removal rewrites the whole file in the
    // writer's own form.
    EXPECT_EQ(without_blanks(written), without_blanks("{\"keep\":" + kept + "}"));
    if (shape.label.ends_with("_deep")) {
      // Nesting below the sixteenth level is written compactly: the file does not grow with the
      // square of the depth.
      EXPECT_LT(written.size(), 2 * kept.size() + 1000);
    }
    // When the shared JSON parser can read the kept text, the file must match its pretty form
    // exactly. Shapes it cannot read are checked only by the comparison above.
    if (auto tree = json::parse("{\"keep\": " + kept + "}"); tree.ok()) {
      EXPECT_EQ(written, json::write_pretty(tree.value()));
    }
    // The rewritten file must load again, with only the kept entry.
    EXPECT_EQ(load_registry(dir.path()).size(), 1u);
  }
}

TEST(Registry, ARepeatedKeyKeepsTheLaterEntryAtTheEarlierPlace) {
  // Key a appears twice. The later value wins, but it takes the place of the first a, so a stays
  // ahead of b.
  auto map = read_registry_map(
      "{\"a\": [1, null, \"first\", null, \"t\"], \"b\": [2, null, \"b\", null, \"t\"],"
      " \"a\": [3, null, \"second\", null, \"t\"]}");
  ASSERT_TRUE(map.ok()) << map.error();
  ASSERT_EQ(map.value().size(), 2u);
  EXPECT_EQ(map.value()[0].first, "a");
  EXPECT_EQ(map.value()[0].second.pid, 3u);
  EXPECT_EQ(map.value()[0].second.cmd, "second");
  EXPECT_EQ(map.value()[1].first, "b");
}

TEST(Registry, RemovalKeepsEveryOtherMemberExactlyAsRead) {
  TempDir dir;
  write_file(registry_path(dir.path()),
             "\xEF\xBB\xBF{\"z-first\": {\"pid\": 1, \"cmd\": \"a\", \"startedAt\": \"t\", \"weight\": 1.50E+2,"
             " \"tags\": [], \"meta\": {}, \"note\": \"\\u00e9\\n\\/\"},"
             " \"gone\": [2, 80, \"b\", \"l.log\", \"t\"],"
             " \"a-last\": [3, null, \"c\", null, \"t\"]}\n");
  ASSERT_TRUE(remove_registry_entry(dir.path(), "gone").ok());
  // The rewrite indents two spaces a level, puts a space after each colon, gives each member or
  // element its own line and adds no final newline.
  EXPECT_EQ(read_file(registry_path(dir.path())),
            "{\n"
            "  \"z-first\": {\n"
            "    \"pid\": 1,\n"
            "    \"cmd\": \"a\",\n"
            "    \"startedAt\": \"t\",\n"
            "    \"weight\": 1.50E+2,\n"
            "    \"tags\": [],\n"
            "    \"meta\": {},\n"
            "    \"note\": \"\xC3\xA9\\n/\"\n"
            "  },\n"
            "  \"a-last\": [\n"
            "    3,\n"
            "    null,\n"
            "    \"c\",\n"
            "    null,\n"
            "    \"t\"\n"
            "  ]\n"
            "}");
  ASSERT_TRUE(remove_registry_entry(dir.path(), "a-last").ok());
  ASSERT_TRUE(remove_registry_entry(dir.path(), "z-first").ok());
  // With the last entries removed, the file is written as {} and is not left empty.
  EXPECT_EQ(read_file(registry_path(dir.path())), "{}");
}

// An array nested `depth` levels around "bottom" as a removal writes it when it begins at `level`
// of the file: pretty, one level a line, down to level 16, compactly from level 17 on.
std::string nested_as_written(std::size_t depth, std::size_t level) {
  // Example: depth 2 at level 3 gives "[", a newline, six spaces, the depth-1 array at level 4, a
  // newline, four spaces and "]". From level 17 on, the rest is written on one line.
  if (level >= 17) return std::string(depth, '[') + "\"bottom\"" + std::string(depth, ']');
  // Reached only below level 17. It ends the recursion with the bare string.
  if (depth == 0) return "\"bottom\"";
  return "[\n" + std::string(2 * level, ' ') + nested_as_written(depth - 1, level + 1) + "\n" +
         std::string(2 * (level - 1), ' ') + "]";
}

// A file of 10 KB whose entry holds an undeclared array nested 5,000 levels deep (written compactly,
// as another tool may write it): pretty printed whole it would take about 50 MB, yet every removal
// goes through, and every other entry stays byte for byte as it stood in the file's own form.
TEST(Registry, RemovalBesideADeeplyNestedValueIsNotRefusedForSize) {
  // The deep member's elements sit six spaces in, which is why the expected form starts at level
  // 3.
  auto deep_entry = [](const std::string& deep) {
    return "  \"/a\": {\n    \"pid\": 1,\n    \"cmd\": \"x\",\n    \"startedAt\": \"y\",\n    \"deep\": " + deep +
           ",\n    \"tags\": [\n      \"web\"\n    ]\n  }";
  };
  auto entry = [](const std::string& key, int pid) {
    return "  \"" + key + "\": {\n    \"pid\": " + std::to_string(pid) +
           ",\n    \"port\": null,\n    \"cmd\": \"npm run dev\",\n    \"log\": null,\n    \"startedAt\": \"hoje\"\n  }";
  };
  TempDir dir;
  const std::string as_read = deep_entry(std::string(5000, '[') + "\"bottom\"" + std::string(5000, ']'));
  write_file(registry_path(dir.path()),
             "{\n" + as_read + ",\n" + entry("/b", 2) + ",\n" + entry("/c", 3) + ",\n" + entry("/d", 4) + "\n}");
  // Checks the premise: the file as another tool wrote it stays under 11,000 bytes.
  ASSERT_LT(std::filesystem::file_size(registry_path(dir.path())), 11'000u);

  ASSERT_TRUE(remove_registry_entry(dir.path(), "/b").ok());
  const std::string as_written = deep_entry(nested_as_written(5000, 3));
  // The first removal rewrites the deep entry in the writer's form. The remaining entries already
  // match that form and keep their bytes.
  EXPECT_EQ(read_file(registry_path(dir.path())), "{\n" + as_written + ",\n" + entry("/c", 3) + ",\n" + entry("/d", 4) + "\n}");
  // Now in the writer's own form, the deep entry is written again byte for byte.
  ASSERT_TRUE(remove_registry_entry(dir.path(), "/d").ok());
  EXPECT_EQ(read_file(registry_path(dir.path())), "{\n" + as_written + ",\n" + entry("/c", 3) + "\n}");
  ASSERT_TRUE(remove_registry_entry(dir.path(), "/a").ok());
  EXPECT_EQ(read_file(registry_path(dir.path())), "{\n" + entry("/c", 3) + "\n}");
}

// A file of 1 MB whose entry holds, 14 levels down, an undeclared array of 500,000 ones: one a
// line, 32 spaces in, pretty, it would pass the data files' limit, so the undeclared values are
// written compactly and the removal goes through.
TEST(Registry, RemovalThatWouldPassTheLimitPrettyWritesUndeclaredValuesCompactly) {
  TempDir dir;
  // ones is a single array of 500,000 elements. The 13 arrays around it and the entry object put
  // it 14 levels down.
  std::string ones = "[1";
  for (int i = 1; i < 500'000; ++i) ones += ",1";
  const std::string numbers = std::string(13, '[') + ones + "]" + std::string(13, ']');
  const std::string keep = "  \"keep\": {\n    \"pid\": 1,\n    \"cmd\": \"c\",\n    \"startedAt\": \"t\",\n"
                           "    \"samples\": " + numbers + ",\n    \"meta\": {\"a\":[]}\n  }";
  const std::string other = "  \"other\": {\n    \"pid\": 2,\n    \"cmd\": \"d\",\n    \"startedAt\": \"t\"\n  }";
  write_file(registry_path(dir.path()), "{\n" + keep + ",\n  \"gone\": [3, null, \"e\", null, \"t\"],\n" + other + "\n}");

  ASSERT_TRUE(remove_registry_entry(dir.path(), "gone").ok());
  // The expected file is the input without the gone line. The undeclared samples and meta stay
  // compact as they stood, while the declared members stay one a line.
  EXPECT_EQ(read_file(registry_path(dir.path())), "{\n" + keep + ",\n" + other + "\n}");
  // The rewritten file still loads both remaining entries.
  EXPECT_EQ(load_registry(dir.path()).size(), 2u);
}

TEST(Registry, RemovalThatChangesNothingWritesNothing) {
  TempDir dir;
  const std::string original = std::string("\xEF\xBB\xBF") + kTwoEntries + "\n";
  write_file(registry_path(dir.path()), original);
  // The modification time is taken to show later that no write happened.
  auto before = std::filesystem::last_write_time(registry_path(dir.path()));
  // Keys are compared exactly: case and trailing separators count.
  for (const char* key : {"c:\\dev\\app", "C:\\Dev\\App\\", "API", ""}) {
    // Removing a key that is not there succeeds.
    ASSERT_TRUE(remove_registry_entry(dir.path(), key).ok()) << key;
  }
  EXPECT_EQ(read_file(registry_path(dir.path())), original);
  EXPECT_EQ(std::filesystem::last_write_time(registry_path(dir.path())), before);

  TempDir empty;
  // With no file, removal succeeds and creates neither the file nor a missing folder.
  EXPECT_TRUE(remove_registry_entry(empty.path(), "api").ok());
  EXPECT_FALSE(std::filesystem::exists(registry_path(empty.path())));  // never created
  EXPECT_TRUE(remove_registry_entry(empty / "no-folder", "api").ok());
  EXPECT_FALSE(std::filesystem::exists(empty / "no-folder"));
  // A blank file holds no entries, so removal leaves it byte for byte.
  write_file(registry_path(empty.path()), " \n");
  EXPECT_TRUE(remove_registry_entry(empty.path(), "api").ok());
  EXPECT_EQ(read_file(registry_path(empty.path())), " \n");
}

TEST(Registry, RemovalFromAFileThatDoesNotReadFailsAndWritesNothing) {
  TempDir dir;
  // The first entry lacks cmd, so the whole file fails to read, even though the entry being
  // removed is well formed.
  const std::string bad = "{\"api\": {\"pid\": 1, \"startedAt\": \"t\"}, \"x\": [1, null, \"c\", null, \"t\"]}";
  write_file(registry_path(dir.path()), bad);
  CaptureStderr();
  auto r = remove_registry_entry(dir.path(), "x");
  std::string err = GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("missing field `cmd` at line 1 column ")) << r.error();
  // Removal returns the reader's message and also prints the same one-line load report.
  EXPECT_EQ(err, "falha ao parsear dev-registry.json: " + r.error() + "\n");
  EXPECT_EQ(read_file(registry_path(dir.path())), bad);

  TempDir latin1;
  const std::string not_utf8 = "{\"caf\xE9\": [1, null, \"c\", null, \"t\"]}";
  write_file(registry_path(latin1.path()), not_utf8);
  // A non-UTF-8 file, silent on load, makes removal fail and is left as it was.
  auto r2 = remove_registry_entry(latin1.path(), "caf\xE9");
  EXPECT_FALSE(r2.ok());
  EXPECT_EQ(read_file(registry_path(latin1.path())), not_utf8);

  TempDir folder;
  std::filesystem::create_directory(registry_path(folder.path()));
  auto r3 = remove_registry_entry(folder.path(), "x");
  ASSERT_FALSE(r3.ok());
  // A directory at the file's path gives directory_error_text and not a parse error.
  EXPECT_EQ(r3.error(), directory_error_text());
}

TEST(Registry, ARepeatedKeyIsWrittenOnceAfterARemoval) {
  TempDir dir;
  // Key a appears first and last. After b is removed, the later value sits at the first place,
  // ahead of c.
  write_file(registry_path(dir.path()),
             "{\"a\": [1, null, \"old\", null, \"t\"], \"b\": [2, null, \"b\", null, \"t\"],"
             " \"c\": [3, null, \"c\", null, \"t\"], \"a\": [4, null, \"new\", null, \"t\"]}");
  ASSERT_TRUE(remove_registry_entry(dir.path(), "b").ok());
  auto map = load_registry(dir.path());
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].first, "a");
  EXPECT_EQ(map[0].second.cmd, "new");  // what the scan saw before the removal
  EXPECT_EQ(map[1].first, "c");
}

TEST(Registry, ConcurrentRemovalsLoseNoChange) {
  TempDir dir;
  std::string text = "{";
  // Forty keys, k0 to k39. Below, twenty threads each remove one even key at the same time.
  for (int i = 0; i < 40; ++i) {
    if (i > 0) text += ", ";
    text += "\"k" + std::to_string(i) + "\": [" + std::to_string(i) + ", null, \"c\", null, \"t\"]";
  }
  text += "}";
  write_file(registry_path(dir.path()), text);
  std::vector<std::thread> threads;
  for (int i = 0; i < 40; i += 2) {
    threads.emplace_back([&dir, i] { EXPECT_TRUE(remove_registry_entry(dir.path(), "k" + std::to_string(i)).ok()); });
  }
  for (auto& t : threads) t.join();
  auto map = load_registry(dir.path());
  ASSERT_EQ(map.size(), 20u);
  // Only the odd keys remain, in file order, so index j holds k(2j+1).
  for (std::size_t j = 0; j < map.size(); ++j) EXPECT_EQ(map[j].first, "k" + std::to_string(2 * j + 1));
}

}  // namespace
}  // namespace corvane
