/*
 * Checks that never_kill_pids() lists this test process first and its parent second, and holds no
 * more than kNeverKillLimit entries.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "actions/kill.h"

namespace corvane {
namespace {

TEST(NeverKillList, StartsWithThisProcessAndItsParent) {
  auto list = never_kill_pids();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0], static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(list[1], static_cast<std::uint32_t>(::getppid()));
  EXPECT_LE(list.size(), kNeverKillLimit);
}

}  // namespace
}  // namespace corvane
