// Prints the time of tail_log's read (the last 300 lines) on a 1 MiB and a 1 GiB log side by side.
// The read covers at most the last 512 KiB of a file, so the two figures should be about equal:
// the cost must not grow with the file's size. Each figure is the median of 50 reads of a warm
// file. The files are real (written line by line) and removed afterwards.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "actions/log_tail.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes `size` bytes of numbered log lines.
bool write_log(const std::filesystem::path& path, std::uint64_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::string chunk;
  std::uint64_t written = 0;
  std::uint64_t line = 0;
  while (written < size) {
    chunk.clear();
    while (chunk.size() < (1 << 20)) {
      chunk += "2024-05-01T12:00:00Z INFO request " + std::to_string(line++) +
               " GET /api/items?page=3 200 12ms ção\n";
    }
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - written));
    if (std::fwrite(chunk.data(), 1, n, f) != n) {
      std::fclose(f);
      return false;
    }
    written += n;
  }
  return std::fclose(f) == 0;
}

double median_read_ms(const std::string& path, int rounds) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto tail = corvane::read_log_tail(path, 300);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!tail.ok()) {
      std::fprintf(stderr, "read failed: %s\n", tail.error().c_str());
      return -1;
    }
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  char pattern[] = "/tmp/corvane-tail-bench.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  const auto small = dir / "small.log";
  const auto large = dir / "large.log";
  int rc = 0;
  if (!write_log(small, 1ull << 20) || !write_log(large, 1ull << 30)) {
    std::fprintf(stderr, "cannot write the test logs in %s\n", dir.c_str());
    rc = 1;
  } else {
    const double small_ms = median_read_ms(small.string(), 50);
    const double large_ms = median_read_ms(large.string(), 50);
    std::printf("tail_log, last 300 lines, median of 50 reads\n");
    std::printf("  1 MiB file: %8.3f ms\n", small_ms);
    std::printf("  1 GiB file: %8.3f ms\n", large_ms);
    std::printf("  ratio 1 GiB / 1 MiB: %.2f (about 1 when the cost does not grow with the file)\n",
                small_ms > 0 ? large_ms / small_ms : 0.0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
