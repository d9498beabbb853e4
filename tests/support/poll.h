#pragma once
// Waiting for what another process or thread does: asking again every `interval` until the answer
// is yes or `limit` passes.

#include <chrono>
#include <functional>
#include <thread>

namespace corvane::testing {

// Calls `ready` until it returns true or `limit` passes; returns its last answer.
inline bool poll_until(const std::function<bool()>& ready, std::chrono::milliseconds limit,
                       std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace corvane::testing
