/*
 * Checks how the protected list of folders and pids is read from its data file and how toggles
 * rewrite it. A parameterised suite writes one file content per case and compares get_protected's
 * compact reply. It checks that load_protected_strict and load_protected_lookup agree on success
 * or error and on which entries are protected. It then toggles "/srv/new" and pid 77, and checks
 * either the rewritten file or that a failed toggle left the bytes untouched. Other tests cover a
 * missing file or folder, the pretty file form, folder matching, the size limit, concurrent
 * toggles and is_protected.
 */
#include "stores/protected_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "inventory/data_file.h"
#include "common/json.h"
#include "common/os_error.h"
#include "support/json_shapes.h"
#include "support/system_texts.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Compact text lets replies be compared as exact strings, so key names, key order and element
// order all count.
std::string reply_text(const json::Value& v) { return json::write_compact(v); }

// What get_protected reads from each kind of file content, and what toggle_protected does with it.
struct FileCase {
  std::string label;
  std::string content;
  std::string loaded;     // the reply of get_protected
  std::string toggle_error;  // empty: the toggle succeeds; else a piece of its error text
  // Spaces put before the content's last byte, for a file past the size limit: made only by the
  // test that writes it, not by every run of the test program.
  std::size_t padding = 0;

  std::string file_content() const { return testing::padded_before_last_byte(content, padding); }
};

// gtest calls this overload to print a failing parameter, so reports show the label instead of the
// raw content bytes.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.label; }

class ProtectedFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(ProtectedFileTest, GetAndToggle) {
  const FileCase& c = GetParam();
  TempDir dir;
  const auto path = protected_list_path(dir.path());
  const std::string content = c.file_content();
  write_file(path, content);

  // Every case that expects a toggle error also expects kEmpty here: an unreadable file reads as
  // an empty list instead of failing get_protected.
  EXPECT_EQ(reply_text(get_protected(dir.path())), c.loaded);
  // A kill request reads the same file into the form it tests against: the same error, or the
  // same folders and pids protected.
  auto strict = load_protected_strict(dir.path());
  auto lookup = load_protected_lookup(dir.path());
  // On a mismatch the message prints whichever side holds an error.
  ASSERT_EQ(lookup.ok(), strict.ok()) << (lookup.ok() ? strict.error() : lookup.error());
  if (strict.ok()) {
    for (const auto& folder : strict.value().folders) EXPECT_TRUE(is_protected(lookup.value(), folder, std::nullopt));
    for (auto pid : strict.value().pids) EXPECT_TRUE(is_protected(lookup.value(), std::nullopt, pid));
    // No case lists this folder or pid, so a lookup that answered true for everything fails here.
    EXPECT_FALSE(is_protected(lookup.value(), "/not-listed", 123456));
  } else {
    EXPECT_EQ(lookup.error(), strict.error());
  }

  // No case's content holds "/srv/new" or 77, so a successful toggle adds both instead of removing
  // them.
  auto toggled = toggle_protected(dir.path(), "/srv/new", 77);
  if (c.toggle_error.empty()) {
    ASSERT_TRUE(toggled.ok()) << toggled.error();
    // The loaded list plus the new folder and pid, written whole in the file form.
    ProtectedList expected = load_protected(dir.path());
    EXPECT_EQ(reply_text(toggled.value()), reply_text(write_protected_list(expected)));
    EXPECT_EQ(read_file(path), write_protected_file(expected));
    // The file form is the pretty print of the same JSON value that the reply gives in compact
    // form.
    EXPECT_EQ(write_protected_file(expected), json::write_pretty(write_protected_list(expected)));
    EXPECT_EQ(expected.folders.back(), "/srv/new");
    EXPECT_EQ(expected.pids.back(), 77u);
  } else {
    ASSERT_FALSE(toggled.ok());
    EXPECT_NE(toggled.error().find(c.toggle_error), std::string::npos) << toggled.error();
    // A failed toggle must leave the file exactly as written, padding included.
    EXPECT_EQ(read_file(path), content);
  }
}

// An empty list still has both keys, with folders before pids.
const std::string kEmpty = R"({"folders":[],"pids":[]})";

// Notable rules: the array form is [folders, pids], with missing elements read as empty and a
// third element rejected. A byte order mark is not skipped. Repeated elements collapse in order of
// first appearance, so ["a","b","a"] gives ["a","b"]. Errors carry a line and column. The
// oversized case uses padding to push a valid list past kMaxDataFileBytes.
INSTANTIATE_TEST_SUITE_P(
    Contents, ProtectedFileTest,
    ::testing::Values(
        FileCase{"empty_text", "", kEmpty, ""},
        FileCase{"blank", " \n\t\r\n", kEmpty, ""},
        FileCase{"unicode_blank", "\u3000\u00a0", kEmpty, ""},
        FileCase{"object", R"({"folders":["C:\\A"],"pids":[1,2]})", R"({"folders":["C:\\A"],"pids":[1,2]})", ""},
        FileCase{"keys_absent", "{}", kEmpty, ""},
        FileCase{"other_keys_skipped", R"({"x":{"y":[1]},"pids":[5],"x":null})", R"({"folders":[],"pids":[5]})",
                 ""},
        FileCase{"repeated_elements_collapse", R"({"folders":["a","b","a"],"pids":[3,3,4]})",
                 R"({"folders":["a","b"],"pids":[3,4]})", ""},
        FileCase{"array_two", R"([["a"],[9]])", R"({"folders":["a"],"pids":[9]})", ""},
        FileCase{"array_one", R"([["a"]])", R"({"folders":["a"],"pids":[]})", ""},
        FileCase{"array_empty", "[]", kEmpty, ""},
        FileCase{"array_three", R"([["a"],[9],[]])", kEmpty, "invalid length 3"},
        FileCase{"byte_order_mark", "\xEF\xBB\xBF{\"folders\":[\"a\"],\"pids\":[]}", kEmpty,
                 "expected value at line 1 column 1"},
        FileCase{"invalid_utf8", "{\"folders\":[\"\xc3\"],\"pids\":[]}", kEmpty, "valid UTF-8"},
        FileCase{"folders_null", R"({"folders":null,"pids":[]})", kEmpty, "invalid type: null, expected a sequence"},
        FileCase{"pid_negative", R"({"pids":[-1]})", kEmpty, "invalid value: integer `-1`, expected u32"},
        FileCase{"pid_too_large", R"({"pids":[4294967296]})", kEmpty, "expected u32"},
        FileCase{"pid_fraction", R"({"pids":[1.0]})", kEmpty, "invalid type: floating point `1.0`"},
        FileCase{"pid_exponent", R"({"pids":[1e3]})", kEmpty, "expected u32"},
        FileCase{"folder_not_text", R"({"folders":[1]})", kEmpty, "invalid type: integer `1`, expected a string"},
        FileCase{"duplicate_field", R"({"pids":[1],"pids":[2]})", kEmpty, "duplicate field `pids`"},
        FileCase{"text_at_top", R"("x")", kEmpty, "expected struct ProtectedList at line 1 column 3"},
        FileCase{"text_after_value", R"({} {})", kEmpty, "line 1 column"},
        FileCase{"larger_than_any_list", R"({"pids":[1]})", kEmpty, file_too_large_error_text(), kMaxDataFileBytes},
        FileCase{"set_of_another_type", R"({"folders":{"a":"x"}})", kEmpty,
                 "invalid type: map, expected a sequence at line 1 column 12"},
        FileCase{"array_form_set_not_an_array", R"([["a"],"x"])", kEmpty,
                 "invalid type: string \"x\", expected a sequence at line 1 column 10"},
        FileCase{"undeclared_member_with_anything", R"({"x":[[1],{"a":[true]}],"folders":["b"]})",
                 R"({"folders":["b"],"pids":[]})", ""},
        FileCase{"nul_and_garbage_after_value", std::string(R"({"pids":[1]})") + '\0' + "garbage", kEmpty,
                 "NUL byte; expected end of input at line 1 column 13"},
        FileCase{"not_json", "{folders}", kEmpty, "line 1 column"}),
    [](const auto& info) { return std::string(info.param.label); });

// Undeclared members, and elements of the array form past the second, are skipped whatever they
// hold; in a set, the same numbers make the list unreadable.
std::vector<FileCase> undeclared_and_declared_cases() {
  std::vector<FileCase> cases;
  // Each shape gives two cases. As the value of the undeclared members x and y around the declared
  // ones, it is skipped. As a third array-form element, the length check fails whatever it holds.
  for (const auto& shape : testing::undeclared_value_shapes()) {
    cases.push_back({"undeclared_" + shape.label,
                     "{\"x\":" + shape.text + ",\"folders\":[\"b\"],\"y\":" + shape.text + ",\"pids\":[4]}",
                     R"({"folders":["b"],"pids":[4]})", ""});
    cases.push_back({"third_element_" + shape.label, "[[\"b\"],[4]," + shape.text + "]", kEmpty,
                     "invalid length 3, expected struct ProtectedList with 2 elements"});
  }
  for (const auto& shape : testing::numbers_beyond_double()) {
    if (shape.text.starts_with("[")) continue;
    cases.push_back({"declared_pid_" + shape.label, "{\"pids\":[1," + shape.text + "]}", kEmpty, "expected u32"});
  }
  // The expected error names a map, so this case passes only if the reader rejects the element by
  // its type, whatever its nesting.
  cases.push_back({"declared_element_holding_a_deep_value",
                   "{\"folders\":[" + testing::deep_values(1'000)[1].text + "]}", kEmpty,
                   "invalid type: map, expected a string"});
  return cases;
}

// The generated cases run in the same suite under a second prefix, named by their labels.
INSTANTIATE_TEST_SUITE_P(Members, ProtectedFileTest, ::testing::ValuesIn(undeclared_and_declared_cases()),
                         [](const auto& info) { return info.param.label; });

// A missing file reads like an empty one. The first toggle writes the file in pretty form, with
// each backslash escaped in the JSON text.
TEST(ProtectedList, MissingFileReadsEmptyAndTheFirstToggleCreatesIt) {
  TempDir dir;
  EXPECT_EQ(reply_text(get_protected(dir.path())), kEmpty);
  auto toggled = toggle_protected(dir.path(), "C:\\Dev\\App\\", std::nullopt);
  ASSERT_TRUE(toggled.ok()) << toggled.error();
  EXPECT_EQ(reply_text(toggled.value()), R"({"folders":["C:\\Dev\\App\\"],"pids":[]})");
  EXPECT_EQ(read_file(protected_list_path(dir.path())),
            "{\n  \"folders\": [\n    \"C:\\\\Dev\\\\App\\\\\"\n  ],\n  \"pids\": []\n}");
}

// Elements keep their insertion order. 4294967295, the largest u32, is written in full, and
// non-ASCII text with its surrounding spaces is written as given.
TEST(ProtectedList, FileFormHasOneElementPerLine) {
  TempDir dir;
  ASSERT_TRUE(toggle_protected(dir.path(), "/a", 1).ok());
  ASSERT_TRUE(toggle_protected(dir.path(), " ção ", 4294967295u).ok());
  EXPECT_EQ(read_file(protected_list_path(dir.path())),
            "{\n  \"folders\": [\n    \"/a\",\n    \" ção \"\n  ],\n"
            "  \"pids\": [\n    1,\n    4294967295\n  ]\n}");
  // Emptying both sets leaves the file with two empty arrays.
  ASSERT_TRUE(toggle_protected(dir.path(), "/a", 1).ok());
  // Toggling the same folder and pid a second time removes them.
  ASSERT_TRUE(toggle_protected(dir.path(), " ção ", 4294967295u).ok());
  EXPECT_EQ(read_file(protected_list_path(dir.path())), "{\n  \"folders\": [],\n  \"pids\": []\n}");
}

// Removal matches "c:\\dev\\app" to the stored "C:\\Dev\\App\\" regardless of case and trailing
// separator. The entry added next keeps the caller's exact text, not the earlier form.
TEST(ProtectedList, ToggleMatchesFoldersByNormalisedEqualityAndKeepsTheGivenText) {
  TempDir dir;
  ASSERT_TRUE(toggle_protected(dir.path(), "C:\\Dev\\App\\", std::nullopt).ok());
  auto removed = toggle_protected(dir.path(), "c:\\dev\\app", std::nullopt);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(reply_text(removed.value()), kEmpty);
  auto added = toggle_protected(dir.path(), "c:\\dev\\app", std::nullopt);
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(reply_text(added.value()), R"({"folders":["c:\\dev\\app"],"pids":[]})");
}

// "/SRV/APP/" normalises equal to both "/Srv/App" and "/srv/app//", yet only "/Srv/App", the first
// in order, is removed.
TEST(ProtectedList, ToggleRemovesOnlyTheFirstOfSeveralMatchingForms) {
  TempDir dir;
  write_file(protected_list_path(dir.path()), R"({"folders":["/Srv/App","/srv/app//","/other"],"pids":[]})");
  auto toggled = toggle_protected(dir.path(), "/SRV/APP/", std::nullopt);
  ASSERT_TRUE(toggled.ok());
  EXPECT_EQ(reply_text(toggled.value()), R"({"folders":["/srv/app//","/other"],"pids":[]})");
}

// The folder and the pid are each toggled on their own within one write. "/a/" removes "/a" while
// pid 8 is added; then "/b" is added while pid 7 is removed.
TEST(ProtectedList, ToggleHandlesFolderThenPidInOneWrite) {
  TempDir dir;
  write_file(protected_list_path(dir.path()), R"({"folders":["/a"],"pids":[7]})");
  auto toggled = toggle_protected(dir.path(), "/a/", 8);
  ASSERT_TRUE(toggled.ok());
  EXPECT_EQ(reply_text(toggled.value()), R"({"folders":[],"pids":[7,8]})");
  toggled = toggle_protected(dir.path(), "/b", 7);
  ASSERT_TRUE(toggled.ok());
  EXPECT_EQ(reply_text(toggled.value()), R"({"folders":["/b"],"pids":[8]})");
}

// With no folder and no pid the toggle still rewrites the file, which drops the undeclared "note"
// member.
TEST(ProtectedList, ToggleWithNeitherRewritesTheListWithoutUnknownKeys) {
  TempDir dir;
  write_file(protected_list_path(dir.path()), R"({"note":"x","folders":["/a"],"pids":[3]})");
  auto toggled = toggle_protected(dir.path(), std::nullopt, std::nullopt);
  ASSERT_TRUE(toggled.ok());
  EXPECT_EQ(reply_text(toggled.value()), R"({"folders":["/a"],"pids":[3]})");
  EXPECT_EQ(read_file(protected_list_path(dir.path())),
            "{\n  \"folders\": [\n    \"/a\"\n  ],\n  \"pids\": [\n    3\n  ]\n}");
}

TEST(ProtectedList, AToggleThatWouldPassTheSizeLimitFailsAndChangesNothing) {
  TempDir dir;
  const auto path = protected_list_path(dir.path());
  // A list of one folder whose file is exactly as large as a data file may be.
  const std::size_t frame = write_protected_file(ProtectedList{{""}, {}}).size();
  const std::string largest(kMaxDataFileBytes - frame, 'a');
  ASSERT_TRUE(toggle_protected(dir.path(), largest, std::nullopt).ok());
  ASSERT_EQ(std::filesystem::file_size(path), kMaxDataFileBytes);
  const std::string at_limit = read_file(path);

  // One more pid would pass it.
  auto toggled = toggle_protected(dir.path(), std::nullopt, 1);
  ASSERT_FALSE(toggled.ok());
  EXPECT_EQ(toggled.error(),
            "corvane-protected.json ficaria com mais de 16 MiB, o limite dos arquivos de dados: nada foi alterado");
  EXPECT_EQ(read_file(path), at_limit);
  EXPECT_EQ(load_protected(dir.path()).folders, std::vector<std::string>{largest});
  // Removing the folder still works.
  ASSERT_TRUE(toggle_protected(dir.path(), largest, std::nullopt).ok());
  EXPECT_EQ(reply_text(get_protected(dir.path())), kEmpty);
}

TEST(ProtectedList, ToggleFailsWithoutTheDataFolderAndDoesNotCreateIt) {
  TempDir dir;
  const auto folder = dir / "claude-memory";
  // The data folder does not exist. The toggle must fail with the missing-folder text and must not
  // create the folder.
  auto toggled = toggle_protected(folder, "/a", std::nullopt);
  ASSERT_FALSE(toggled.ok());
  EXPECT_EQ(toggled.error(), testing::missing_folder_error_text());
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(ProtectedList, AFolderInPlaceOfTheFileReadsEmptyAndFailsTheToggle) {
  TempDir dir;
  // A directory sits at the file's path. get_protected reads it as an empty list, while the toggle
  // fails and leaves the directory in place.
  std::filesystem::create_directory(protected_list_path(dir.path()));
  EXPECT_EQ(reply_text(get_protected(dir.path())), kEmpty);
  auto toggled = toggle_protected(dir.path(), "/a", std::nullopt);
  ASSERT_FALSE(toggled.ok());
  EXPECT_EQ(toggled.error(), directory_error_text());
  EXPECT_TRUE(std::filesystem::is_directory(protected_list_path(dir.path())));
}

// Eight threads each add five distinct pids (t * 100 + i, from 0 up to 704). Forty pids remain
// only if no toggle's read, change and write overwrote another's.
TEST(ProtectedList, ConcurrentTogglesLoseNoChange) {
  TempDir dir;
  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // An ASSERT inside the lambda returns only from the lambda, so the final count is what
      // catches a failed toggle.
      for (std::uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(toggle_protected(dir.path(), std::nullopt, t * 100 + i).ok());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(load_protected(dir.path()).pids.size(), 40u);
}

struct ProtectedCase {
  std::vector<std::string> folders;
  std::vector<std::uint32_t> pids;
  std::optional<std::string> folder;
  std::optional<std::uint32_t> pid;
  bool expected;
};

// Folder matching lowercases fully and drops trailing slashes and backslashes. "/" and "\\" still
// differ elsewhere in the text, so "C:/Dev/App" is not protected, and neither is a subfolder. A
// listed pid or a matching folder is each enough on its own.
TEST(ProtectedList, IsProtectedByPidOrEqualNormalisedFolder) {
  const std::vector<std::string> app{"C:\\Dev\\App\\"};
  const ProtectedCase cases[] = {
      {app, {}, "c:\\dev\\app", std::nullopt, true},
      {app, {}, "C:\\Dev\\App\\/", std::nullopt, true},
      {app, {}, "C:\\Dev\\App\\\\\\", std::nullopt, true},
      {app, {}, "C:\\Dev\\App\\sub", std::nullopt, false},
      {app, {}, "C:/Dev/App", std::nullopt, false},
      {app, {}, " C:\\Dev\\App", std::nullopt, false},  // white space is not trimmed
      {app, {5}, "c:\\dev\\app", 6, true},              // a pid not stored still tests the folder
      {app, {5}, "/elsewhere", 5, true},
      {app, {5}, std::nullopt, 6, false},
      {app, {5}, std::nullopt, std::nullopt, false},
      {{"/ÇÃOΣ"}, {}, "/çãoς", std::nullopt, true},  // full lower-casing, final sigma
      {{"\\/"}, {}, "", std::nullopt, true},            // the empty text matches separators alone
      {{""}, {}, "/", std::nullopt, true},
      {{"/x"}, {}, "", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Each case builds its own lookup from a fresh list, the form a kill request tests against.
    const ProtectedLookup list(ProtectedList{c.folders, c.pids});
    EXPECT_EQ(is_protected(list, c.folder, c.pid), c.expected)
        << (c.folder ? *c.folder : "(no folder)") << " pid " << (c.pid ? std::to_string(*c.pid) : "-");
  }
}

}  // namespace
}  // namespace corvane
