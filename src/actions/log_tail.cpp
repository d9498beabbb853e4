#include "actions/log_tail.h"

#include <algorithm>
#include <string_view>

#include "common/os_error.h"
#include "common/text.h"
#include "platform/file_io.h"

namespace corvane {

namespace {

// The last `lines` lines of `text`, joined with "\n". Nothing is sized or looped by `lines`
// itself, which may be as large as 2^64-1.
std::string last_lines(std::string_view text, std::uint64_t lines) {
  const auto all = split_lines(text);
  const std::size_t keep = lines < all.size() ? static_cast<std::size_t>(lines) : all.size();
  std::string out;
  for (std::size_t i = all.size() - keep; i < all.size(); ++i) {
    if (i != all.size() - keep) out += '\n';
    out.append(all[i]);
  }
  return out;
}

}  // namespace

Result<std::string> read_log_tail(const std::string& path, std::uint64_t lines) {
  return read_log_tail_measured(path, lines, std::nullopt);
}

Result<std::string> read_log_tail_measured(const std::string& path, std::uint64_t lines,
                                           std::optional<std::uint64_t> measured_length) {
  // A path with a NUL byte would name a different, shorter path.
  if (path.find('\0') != std::string::npos) return make_error(invalid_argument_error_text());
  const std::u8string utf8_path(path.begin(), path.end());
  platform::InputFileOpening opening = platform::open_input_file(std::filesystem::path(utf8_path));
  if (!opening.file) return make_error(std::move(opening.error));
  const platform::InputFile& file = *opening.file;
  auto status = file.status();
  if (!status) return make_error(status.error());
  if (status.value().kind == platform::FileKind::directory) return make_error(directory_error_text());
  // A FIFO, socket or device may never end or may block: only regular files are read.
  if (status.value().kind != platform::FileKind::regular) {
    return make_error("o caminho nao e um arquivo comum: " + path);
  }

  const std::uint64_t length = measured_length ? *measured_length : status.value().size;
  const std::uint64_t from = length > kLogTailWindow ? length - kLogTailWindow : 0;
  // Bytes added since the length was measured are read too, but at most one more window of them,
  // so a file that keeps growing, or one that reports no length and yields data all the same,
  // costs at most two windows.
  const auto limit = static_cast<std::size_t>(length - from + kLogTailWindow);
  std::string bytes(static_cast<std::size_t>(length - from), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled == limit) break;
      bytes.resize(std::min(limit, filled + std::size_t{65536}));  // the file has grown
    }
    auto n = file.read_at(from + filled, bytes.data() + filled, bytes.size() - filled);
    if (!n) return make_error(n.error());
    if (n.value() == 0) break;
    filled += n.value();
  }
  bytes.resize(filled);
  return last_lines(decode_utf8_lossy(bytes), lines);
}

Result<std::string> tail_log_blocking(const std::string& path, std::uint64_t lines) {
  return read_log_tail(path, lines);
}

}  // namespace corvane
