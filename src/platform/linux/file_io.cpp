/*
 * Thin POSIX layer for file access. InputFile owns one read-only descriptor and closes it when
 * destroyed or move-assigned over, and it reads by offset without moving a file position.
 * open_input_file reports a missing path separately from other failures. replace_file_contents
 * writes a hidden temporary file beside the target, syncs it, then renames it over the target, so
 * the name shows either the old or the new contents.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"

namespace corvane::platform {

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    // The self check keeps a self-move from closing the descriptor it is about to keep.
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    // The source is left as kNone so its destructor does not close the descriptor now owned here.
    other.handle_ = kNone;
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

Result<FileStatus> InputFile::status() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return make_error(last_os_error_text());
  FileStatus status;
  status.kind = S_ISREG(st.st_mode) ? FileKind::regular : S_ISDIR(st.st_mode) ? FileKind::directory : FileKind::other;
  // Only regular files report a size; directories and other kinds get 0.
  status.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return status;
}

Result<std::size_t> InputFile::read_at(std::uint64_t offset, char* buffer, std::size_t size) const {
  for (;;) {
    // pread leaves the shared file position alone, which is why this method can be const. A short
    // count is returned as it is, and 0 means the offset is at or past the end.
    ssize_t n = ::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    // An interrupted read is retried; any other failure becomes the error text.
    if (errno != EINTR) return make_error(last_os_error_text());
  }
}

InputFileOpening open_input_file(const std::filesystem::path& path) {
  InputFileOpening opening;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; regular files ignore it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // ENOTDIR also counts as missing, for example when a folder in the path is really a regular
    // file.
    opening.missing = errno == ENOENT || errno == ENOTDIR;
    opening.error = last_os_error_text();
    return opening;
  }
  opening.file.emplace(InputFile(fd));
  return opening;
}

Status replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
  // For "/a/b.txt" the pattern is "/a/.b.txt.XXXXXX". It stays in the same folder so that the
  // final rename never crosses file systems.
  std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  if (path.parent_path().empty()) pattern = "." + path.filename().string() + ".XXXXXX";
  // mkostemp rewrites the X's in place, so from here on pattern names the created file used by
  // unlink and rename.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return make_error(last_os_error_text());
  // Closes and removes the temporary file, so a failed write leaves the target untouched.
  auto fail = [&](int code) -> Status {
    ::close(fd);
    ::unlink(pattern.c_str());
    return make_error(os_error_text(code));
  };
  // Keep the permissions of the file being replaced; a new file gets the usual 0644.
  struct stat st {};
  // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits from st_mode.
  mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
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
  // The data is synced before the rename so that the name never points at contents not yet on
  // disk.
  if (::fsync(fd) != 0) return fail(errno);
  // A failed close is not retried; only the temporary file is removed.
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

}  // namespace corvane::platform
