/*
 * Reads and replaces whole files with POSIX calls. read_whole_file tells a missing file from an
 * unreadable one, and read_data_file adds the UTF-8 and blank checks for the JSON data files.
 * replace_file writes a temporary sibling and renames it over the target. Descriptors are closed
 * by the Fd wrapper or explicitly on each path of replace_file.
 */
#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "common/text.h"

namespace corvane {

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

FileRead read_whole_file(const std::filesystem::path& path) {
  FileRead result;
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check below then
  // refuses it.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    // ENOTDIR counts as missing too: a file standing where a folder of the path should be means
    // the target cannot exist.
    if (errno == ENOENT || errno == ENOTDIR) {
      result.missing = true;
    } else {
      result.error = last_os_error_text();
    }
    return result;
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) {
    result.error = last_os_error_text();
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    // A directory, FIFO or device is not a data file; reading it could block or never end.
    result.error = os_error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return result;
  }
  std::string bytes;
  // The size only presizes the buffer; the loop reads until end of file whatever the length turns
  // out to be.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = last_os_error_text();
      return result;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  result.bytes = std::move(bytes);
  return result;
}

DataFileText read_data_file(const std::filesystem::path& path) {
  DataFileText out;
  FileRead read = read_whole_file(path);
  if (read.missing) {
    out.empty = true;
    return out;
  }
  if (read.error) {
    out.error = std::move(read.error);
    return out;
  }
  if (!is_valid_utf8(read.bytes)) {
    out.error = "stream did not contain valid UTF-8";
    return out;
  }
  // Runs only after the UTF-8 check, so the trim sees valid text; a file holding only white space
  // is treated like a missing one.
  if (trim_unicode_whitespace(read.bytes).empty()) {
    out.empty = true;
    return out;
  }
  out.text = std::move(read.bytes);
  return out;
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  if (path.parent_path().empty()) pattern = "." + path.filename().string() + ".XXXXXX";
  // The temporary name begins with a dot and sits in the target's own folder, so the final rename
  // stays within one file system.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return make_error(last_os_error_text());
  auto fail = [&](int code) -> Status {
    ::close(fd);
    ::unlink(pattern.c_str());
    return make_error(os_error_text(code));
  };
  // Keep the permissions of the file being replaced; a new file gets the usual 0644.
  struct stat st {};
  mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  // mkostemp creates the file for its owner only, so the mode is set before any byte is written.
  if (::fchmod(fd, mode) != 0) return fail(errno);
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(pattern.c_str());
    return make_error(os_error_text(code));
  }
  if (::rename(pattern.c_str(), path.c_str()) != 0) {
    int code = errno;
    ::unlink(pattern.c_str());
    return make_error(os_error_text(code));
  }
  return ok_status();
}

}  // namespace corvane
