/*
 * Measures how far heap use rises above its level at the start while a function runs. Under
 * AddressSanitizer, hooks installed on the first call add each allocation's size to a shared
 * running total and subtract each freed block's size, raising the peak whenever the total passes
 * it. Built without AddressSanitizer, the function only runs the body and gives no figure.
 */
#include "support/heap_peak.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace corvane::testing {

#if defined(__SANITIZE_ADDRESS__)
namespace {

// Signed: memory allocated before the hooks were installed may be freed after.
std::atomic<std::int64_t> in_use{0};
std::atomic<std::int64_t> peak{0};

void on_malloc(const volatile void*, std::size_t size) {
  const auto grown = static_cast<std::int64_t>(size);
  // fetch_add returns the total before the addition, so the size is added again to get the new
  // total.
  const std::int64_t now = in_use.fetch_add(grown) + grown;
  std::int64_t seen = peak.load();
  // On failure compare_exchange_weak reloads seen, so the loop ends once the peak is at least now,
  // even when several threads allocate at the same time.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void on_free(const volatile void* p) {
  if (p != nullptr) in_use.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
}

}  // namespace

std::optional<std::size_t> peak_heap_growth(const std::function<void()>& body) {
  static std::once_flag installed;
  std::call_once(installed, [] { __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free); });
  const std::int64_t start = in_use.load();
  // The peak is reset to current use, so only growth from here counts: a start of 1000 and a peak
  // of 5000 give 4000, and a body that only frees gives 0.
  peak.store(start);
  body();
  const std::int64_t top = peak.load();
  return static_cast<std::size_t>(top > start ? top - start : 0);
}
#else
std::optional<std::size_t> peak_heap_growth(const std::function<void()>& body) {
  body();
  return std::nullopt;
}
#endif

}  // namespace corvane::testing
