#include "platform/file_io.h"

#include <windows.h>

#include <random>

#include "common/os_error.h"
#include "platform/windows/wide.h"

namespace corvane::platform {

namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// A name no other writer picks: the target's name behind a dot, with 64 random bits.
std::wstring temporary_name(const std::filesystem::path& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  wchar_t suffix[24];
  swprintf(suffix, 24, L".%016llx", static_cast<unsigned long long>(random()));
  return (path.parent_path() / (L"." + path.filename().wstring() + suffix)).wstring();
}

}  // namespace

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) CloseHandle(as_handle(handle_));
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ != kNone) CloseHandle(as_handle(handle_));
}

Result<FileStatus> InputFile::status() const {
  FileStatus status;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(as_handle(handle_), &info)) {
    // Pipes and devices have no such record.
    if (GetFileType(as_handle(handle_)) != FILE_TYPE_DISK) {
      status.kind = FileKind::other;
      return status;
    }
    return make_error(last_os_error_text());
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    status.kind = FileKind::directory;
  } else if (GetFileType(as_handle(handle_)) != FILE_TYPE_DISK) {
    status.kind = FileKind::other;
  } else {
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  return status;
}

Result<std::size_t> InputFile::read_at(std::uint64_t offset, char* buffer, std::size_t size) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD read = 0;
  if (!ReadFile(as_handle(handle_), buffer, chunk, &read, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
    return make_error(last_os_error_text());
  }
  return static_cast<std::size_t>(read);
}

InputFileOpening open_input_file(const std::filesystem::path& path) {
  InputFileOpening opening;
  // Others may go on writing, renaming or deleting the file; the handle is never inherited.
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that its status can say what it is.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    opening.missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    opening.error = os_error_text(static_cast<int>(code));
    return opening;
  }
  opening.file.emplace(InputFile(reinterpret_cast<std::intptr_t>(h)));
  return opening;
}

Status replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
  std::wstring temporary;
  Handle file;
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    temporary = temporary_name(path);
    file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() != ERROR_FILE_EXISTS) return make_error(last_os_error_text());
  }
  if (!file) return make_error(last_os_error_text());
  auto fail = [&](DWORD code) -> Status {
    file.reset();
    DeleteFileW(temporary.c_str());
    return make_error(os_error_text(static_cast<int>(code)));
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    std::size_t left = bytes.size() - written;
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!WriteFile(file.get(), bytes.data() + written, chunk, &n, nullptr)) return fail(GetLastError());
    written += n;
  }
  if (!FlushFileBuffers(file.get())) return fail(GetLastError());
  file.reset();
  // Windows refuses to rename over a file while anyone has it open, whatever the handle shares.
  // Readers hold a data file only for one read, so a refused rename is tried again, at growing
  // intervals, for about five seconds (readers that follow each other closely can hold the file
  // for a second and more on a busy machine); a folder in the file's place is refused at once.
  const DWORD target = GetFileAttributesW(path.c_str());
  const bool folder = target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY) != 0;
  constexpr ULONGLONG kRenameWindowMs = 5000;
  const ULONGLONG first_try = GetTickCount64();
  for (DWORD pause = 1;; pause = pause < 32 ? pause * 2 : 32) {
    if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return ok_status();
    }
    DWORD code = GetLastError();
    const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    if (folder || !held || GetTickCount64() - first_try >= kRenameWindowMs) {
      DeleteFileW(temporary.c_str());
      return make_error(os_error_text(static_cast<int>(code)));
    }
    Sleep(pause);
  }
}

}  // namespace corvane::platform
