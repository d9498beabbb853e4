// Reading and rewriting the registry holds a small multiple of the file at most, whatever its
// entries carry in members they do not declare.

#include <gtest/gtest.h>

#include <string>

#include "inventory/data_file.h"
#include "inventory/registry.h"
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

}  // namespace
}  // namespace corvane
