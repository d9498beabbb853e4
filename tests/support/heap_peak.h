#pragma once
// How much heap memory a piece of code holds at its peak, counted by the sanitizer's allocator.

#include <cstddef>
#include <functional>
#include <optional>

namespace corvane::testing {

// The most heap memory in use at once while `body` ran, beyond what was in use when it began;
// nullopt in a build that does not count allocations (one without AddressSanitizer).
std::optional<std::size_t> peak_heap_growth(const std::function<void()>& body);

}  // namespace corvane::testing
