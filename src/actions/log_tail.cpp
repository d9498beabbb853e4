#include "actions/log_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/os_error.h"
#include "common/text.h"

namespace corvane {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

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
  // A path with a NUL byte would name a different, shorter path.
  if (path.find('\0') != std::string::npos) return make_error(os_error_text(EINVAL));
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; regular files ignore it.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return make_error(last_os_error_text());
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return make_error(last_os_error_text());
  if (S_ISDIR(st.st_mode)) return make_error(os_error_text(EISDIR));
  // A FIFO, socket or device may never end or may block: only regular files are read.
  if (!S_ISREG(st.st_mode)) return make_error("o caminho nao e um arquivo comum: " + path);

  const auto length = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t from = length > kLogTailWindow ? length - kLogTailWindow : 0;
  std::string bytes(static_cast<std::size_t>(length - from), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file has grown
    ssize_t n = ::pread(file.fd, bytes.data() + filled, bytes.size() - filled,
                        static_cast<off_t>(from + filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(last_os_error_text());
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return last_lines(decode_utf8_lossy(bytes), lines);
}

Result<std::string> tail_log_blocking(const std::string& path, std::uint64_t lines) {
  return read_log_tail(path, lines);
}

}  // namespace corvane
