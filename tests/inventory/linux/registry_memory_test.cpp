// Reading and rewriting the registry holds a small multiple of the file at most, whatever its
// entries carry in members they do not declare.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inventory/data_file.h"
#include "inventory/registry.h"
#include "inventory/registry_match.h"
#include "support/heap_peak.h"
#include "support/json_shapes.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;

// `entries` entries, each with an undeclared array of `numbers` numbers.
std::string registry_with_long_undeclared_arrays(int entries, std::size_t numbers) {
  std::string text = "{";
  for (int e = 0; e < entries; ++e) {
    if (e > 0) text += ",";
    text += "\"/srv/app-" + std::to_string(e) + "\":{\"pid\":" + std::to_string(100 + e) +
            ",\"cmd\":\"npm run dev\",\"startedAt\":\"hoje\",\"samples\":" + testing::array_of_numbers(numbers) + "}";
  }
  return text + "}";
}

TEST(RegistryMemory, ReadingAndRemovingHoldASmallMultipleOfTheFile) {
  TempDir dir;
  const std::string text = registry_with_long_undeclared_arrays(4, 400'000);  // about 4.5 MB
  testing::write_file(registry_path(dir.path()), text);

  RegistryMap map;
  auto read = testing::peak_heap_growth([&] { map = load_registry(dir.path()); });
  if (!read) GTEST_SKIP() << "this build does not count allocations";
  ASSERT_EQ(map.size(), 4u);
  EXPECT_LT(*read, 3 * text.size()) << "peak " << *read << " bytes for a file of " << text.size();

  // The rewrite is pretty printed, one number a line: larger than the file it reads.
  Status removed = ok_status();
  auto rewrite = testing::peak_heap_growth([&] { removed = remove_registry_entry(dir.path(), "/srv/app-0"); });
  ASSERT_TRUE(removed.ok()) << removed.error();
  const auto written = std::filesystem::file_size(registry_path(dir.path()));
  EXPECT_LT(*rewrite, 2 * text.size() + 3 * written) << "written " << written << ", peak " << *rewrite << " bytes for a file of " << text.size();
  EXPECT_EQ(load_registry(dir.path()).size(), 3u);
}

// The registry match of one scan holds a small multiple of the registry file, however many keys
// share no prefix: keys of 100 bytes, all different after their first few.
TEST(RegistryMemory, MatchingHoldsASmallMultipleOfTheFile) {
  std::string text = "{";
  std::vector<std::string> keys;
  std::uint64_t state = 20240501;
  for (int e = 0; e < 20'000; ++e) {
    std::string key = "/srv/";
    while (key.size() < 100) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      key += static_cast<char>('a' + (state >> 33) % 26);
    }
    text += std::string(e > 0 ? "," : "") + "\"" + key + "\":{\"pid\":" + std::to_string(100 + e) +
            ",\"cmd\":\"npm run dev\",\"startedAt\":\"hoje\"}";
    keys.push_back(std::move(key));
  }
  text += "}";
  auto registry = read_registry_map(text);
  ASSERT_TRUE(registry.ok()) << registry.error();

  // Processes in a folder below a key, naming a key in their command line, and in no key.
  std::vector<std::string> folders, commands;
  for (int q = 0; q < 300; ++q) {
    folders.push_back(keys[static_cast<std::size_t>(q) * 61] + "/src");
    commands.push_back("node " + keys[static_cast<std::size_t>(q) * 67] + "/server.js");
  }
  std::vector<RegistryQuery> queries;
  for (int q = 0; q < 300; ++q) {
    RegistryQuery query;
    query.pid = static_cast<std::uint32_t>(1'000'000 + q);  // no entry has it
    if (q < 100) query.cwd = folders[static_cast<std::size_t>(q)];
    if (q >= 100 && q < 200) query.command_line = commands[static_cast<std::size_t>(q)];
    if (q >= 200) query.cwd = "/elsewhere";
    queries.push_back(query);
  }

  std::vector<std::optional<std::size_t>> matched;
  auto peak = testing::peak_heap_growth([&] { matched = match_registry(registry.value(), queries, '/'); });
  ASSERT_EQ(matched.size(), queries.size());
  for (std::size_t q = 0; q < 300; ++q) {
    const std::optional<std::size_t> expected = q < 100 ? std::optional(q * 61) : q < 200 ? std::optional(q * 67) : std::nullopt;
    EXPECT_EQ(matched[q], expected) << "query " << q;
  }
  if (!peak) GTEST_SKIP() << "this build does not count allocations";
  EXPECT_LT(*peak, 4 * text.size()) << "peak " << *peak << " bytes for a file of " << text.size();
}

}  // namespace
}  // namespace corvane
