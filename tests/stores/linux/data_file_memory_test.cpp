// Reading the protected list and the kill history holds a small multiple of the file at most,
// whatever they carry in members they do not declare.

#include <gtest/gtest.h>

#include <string>

#include "stores/kill_history.h"
#include "stores/protected_list.h"
#include "support/heap_peak.h"
#include "support/json_shapes.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;

using testing::array_of_numbers;

// The protected file carries two arrays of a million numbers in undeclared members, on either side
// of a declared pids array. The history file carries twenty entries, each with a
// hundred-thousand-number undeclared samples array.
TEST(StoresMemory, ReadingHoldsASmallMultipleOfTheFile) {
  TempDir dir;
  const std::string protected_text =
      "{\"folders\":[\"/srv/a\"],\"samples\":" + array_of_numbers(1'000'000) + ",\"pids\":[1,2],\"more\":" +
      array_of_numbers(1'000'000) + "}";
  testing::write_file(protected_list_path(dir.path()), protected_text);
  std::string history_text = "[";
  for (int r = 0; r < 20; ++r) {
    if (r > 0) history_text += ",";
    history_text += "{\"command\":\"node\",\"samples\":" + array_of_numbers(100'000) + ",\"timestamp_epoch\":" +
                    std::to_string(r) + "}";
  }
  history_text += "]";
  testing::write_file(kill_history_path(dir.path()), history_text);

  ProtectedList list;
  auto protected_peak = testing::peak_heap_growth([&] { list = load_protected(dir.path()); });
  // The skip follows the first measurement, so in a build that does not count allocations neither
  // load is checked. GTEST_SKIP returns from the test, so the history measurement below can
  // dereference its result without a check of its own.
  if (!protected_peak) GTEST_SKIP() << "this build does not count allocations";
  EXPECT_EQ(list.pids.size(), 2u);
  // The peak counts only growth during the load, so the text already held in protected_text is not
  // included. The bound allows under three bytes of heap for each byte of the file.
  EXPECT_LT(*protected_peak, 3 * protected_text.size()) << "file " << protected_text.size();

  std::vector<StoredEntry> history;
  auto history_peak = testing::peak_heap_growth([&] { history = load_kill_history(dir.path()); });
  // All twenty entries must come back, so the loader reads each object rather than dropping it
  // along with its samples.
  EXPECT_EQ(history.size(), 20u);
  EXPECT_LT(*history_peak, 3 * history_text.size()) << "file " << history_text.size();
}

}  // namespace
}  // namespace corvane
