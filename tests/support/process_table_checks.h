#pragma once
// Checks of the process table's refresh kinds that hold on every system, for the Linux and the
// Windows suites, which start the processes in their own ways.

#include <cstdint>
#include <vector>

#include "platform/process_table.h"

namespace corvane::testing {

// The two processes of a filtered refresh, as the table gave them.
struct FilteredPair {
  platform::ProcessInfo accepted;
  platform::ProcessInfo refused;
};

// Refreshes a new table with a filter that accepts only `listed` and checks what the filter saw:
// each listed process once, without arguments or folder, `listed` among them with its name and
// parent (this program). Checks that `refused` keeps its identity but no details and that
// `accepted` has both details. Returns both (pid 0 for one not found).
FilteredPair refresh_accepting_only(std::uint32_t listed, std::uint32_t other, const char* listed_name);

// Refreshes one table with the basics and one with everything, and checks for each of `pids` that
// the basics are the full refresh's figures without executable, arguments or folder.
void expect_basics_are_the_full_refresh_without_details(const std::vector<std::uint32_t>& pids);

}  // namespace corvane::testing
