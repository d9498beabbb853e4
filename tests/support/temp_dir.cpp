/*
 * TempDir makes a uniquely named folder under the system's temporary folder and removes it with
 * all its contents when it is destroyed. write_file and read_file copy exact bytes and report
 * failures to the running test.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace corvane::testing {

TempDir::TempDir() {
  // create_directory is false when the name is taken: only a folder made here is used.
  std::random_device seed;
  // Two 32-bit draws fill the 64-bit seed, and each name then carries 16 hex digits of the
  // generator's output.
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) | seed());
  const auto base = std::filesystem::temp_directory_path();
  // Up to 100 names are tried before giving up with an exception.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "corvane-test.%016llx", static_cast<unsigned long long>(random()));
    if (std::filesystem::create_directory(base / name)) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps removal failures from throwing out of the destructor, and they
  // are ignored.
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Binary mode and trunc: no line-end conversion, and any earlier contents of the file are
  // dropped.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace corvane::testing
