// A kill request reads and prepares the protected list once, and its jobs share it: the memory of
// a request does not grow with its number of targets.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "actions/kill.h"
#include "stores/protected_list.h"
#include "support/heap_peak.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;

// `count` containers without an id, each with a folder and a pid that nothing protects: each is
// refused ("container_id ausente") only after its protected test, and nothing is run.
std::vector<KillTarget> unprotected_containers(std::size_t count) {
  std::vector<KillTarget> targets;
  for (std::size_t i = 0; i < count; ++i) {
    KillTarget target;
    target.kind = Kind::docker;
    target.pid = static_cast<std::uint32_t>(4'000'000'000u + i);  // beyond any pid the system gives
    target.folder = "/Srv/Unprotected-" + std::to_string(i) + "/";
    target.name = "c" + std::to_string(i);
    targets.push_back(std::move(target));
  }
  return targets;
}

TEST(KillRequestMemory, TheJobsOfARequestShareOneProtectedList) {
  TempDir data;
  ProtectedList list;
  for (int i = 0; i < 20'000; ++i) list.folders.push_back("/srv/protected-folder-" + std::to_string(i));
  list.folders.push_back("/srv/unprotected-3");  // matches the fourth target, normalised
  list.pids = {4'000'000'005u};                  // the sixth target's pid
  const std::string text = write_protected_file(list);
  testing::write_file(protected_list_path(data.path()), text);

  std::size_t one_target = 0;
  for (std::size_t count : {1, 12}) {
    std::vector<KillResult> results;
    auto peak = testing::peak_heap_growth([&] { results = kill_processes(unprotected_containers(count), data.path()); });
    ASSERT_EQ(results.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      const bool is_protected = i == 3 || i == 5;
      EXPECT_EQ(results[i].error, std::string(is_protected ? kRefusedProtected : kMissingContainerId)) << "target " << i;
    }
    if (!peak) GTEST_SKIP() << "this build does not count allocations";
    if (count == 1) {
      one_target = *peak;
      continue;
    }
    // Eleven more jobs add no copy of the list: far less than the file's size between them.
    EXPECT_LT(*peak, one_target + text.size() / 4)
        << "one target " << one_target << " bytes, twelve " << *peak << ", file " << text.size();
  }
}

}  // namespace
}  // namespace corvane
