/*
 * Checks of ProcessTable's refresh kinds shared by the Linux and Windows suites.
 * refresh_accepting_only runs a filtered refresh, checks that the filter saw each listed process
 * once and before its details were read, and then checks that only the accepted process got
 * arguments and a folder. expect_basics_are_the_full_refresh_without_details compares a basics
 * refresh with a full refresh pid by pid. Results are reported through EXPECT and ASSERT.
 */
#include "support/process_table_checks.h"

#include <gtest/gtest.h>

namespace corvane::testing {

namespace {

// A linear search that returns a pointer into the table's own list, valid only while that table is
// not refreshed again.
const platform::ProcessInfo* find_pid(const platform::ProcessTable& table, std::uint32_t pid) {
  for (const auto& p : table.processes()) {
    if (p.pid == pid) return &p;
  }
  return nullptr;
}

}  // namespace

FilteredPair refresh_accepting_only(std::uint32_t listed, std::uint32_t other, const char* listed_name) {
  platform::ProcessTable table;
  std::size_t calls = 0;
  bool saw_listed = false;
  table.refresh([&](const platform::ProcessInfo& p) {
    ++calls;
    // What the filter sees: identity, parent and name; nothing of the details yet.
    EXPECT_TRUE(p.args.empty());
    EXPECT_FALSE(p.cwd.has_value());
    if (p.pid == listed) {
      saw_listed = true;
      EXPECT_EQ(p.name, listed_name);
      EXPECT_EQ(p.parent_pid, platform::current_pid());
    }
    return p.pid == listed;
  });
  EXPECT_TRUE(saw_listed);
  // Equal counts mean the filter ran exactly once per process the table lists.
  EXPECT_EQ(calls, table.processes().size()) << "once per listed process";

  FilteredPair pair;
  // Both are looked up after the refresh, so these pointers show what the filter's answers did to
  // each process.
  const platform::ProcessInfo* accepted = find_pid(table, listed);
  const platform::ProcessInfo* refused = find_pid(table, other);
  EXPECT_NE(accepted, nullptr);
  EXPECT_NE(refused, nullptr);
  // A process not found has already failed the expectation above, and its half of the pair keeps
  // its default value.
  if (accepted != nullptr) {
    pair.accepted = *accepted;
    EXPECT_FALSE(accepted->args.empty());
    EXPECT_TRUE(accepted->cwd.has_value());
  }
  if (refused != nullptr) {
    pair.refused = *refused;
    // Listed with everything but its details.
    EXPECT_TRUE(refused->args.empty());
    EXPECT_FALSE(refused->cwd.has_value());
    EXPECT_FALSE(refused->name.empty());
    EXPECT_EQ(refused->parent_pid, platform::current_pid());
    EXPECT_GT(refused->memory_bytes, 0u);
    EXPECT_GT(refused->start_time, 0u);
  }
  return pair;
}

void expect_basics_are_the_full_refresh_without_details(const std::vector<std::uint32_t>& pids) {
  platform::ProcessTable basics;
  basics.refresh_basics();
  platform::ProcessTable full;
  full.refresh();
  for (std::uint32_t pid : pids) {
    const platform::ProcessInfo* b = find_pid(basics, pid);
    const platform::ProcessInfo* f = find_pid(full, pid);
    // ASSERT returns from this function, so one missing pid ends the checks of the remaining pids.
    ASSERT_NE(b, nullptr) << pid;
    ASSERT_NE(f, nullptr) << pid;
    EXPECT_FALSE(b->executable.has_value());
    EXPECT_TRUE(b->args.empty());
    EXPECT_FALSE(b->cwd.has_value());
    EXPECT_EQ(b->name, f->name);
    EXPECT_EQ(b->parent_pid, f->parent_pid);
    EXPECT_EQ(b->start_time, f->start_time);
    EXPECT_GT(b->memory_bytes, 0u);
    EXPECT_FALSE(f->args.empty());
    EXPECT_TRUE(f->cwd.has_value());
  }
}

}  // namespace corvane::testing
