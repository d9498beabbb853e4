#include "platform/windows/program_path.h"

#include <windows.h>

#include "common/os_error.h"
#include "platform/windows/wide.h"

namespace corvane::platform {

namespace {

bool is_file(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

Result<std::wstring> find_program(const std::string& program) {
  std::wstring name = to_wide(program);
  const std::size_t last_separator = name.find_last_of(L"\\/:");
  const std::size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos || (last_separator != std::wstring::npos && dot < last_separator)) name += L".exe";
  if (last_separator != std::wstring::npos) {
    if (is_file(name)) return name;
    return make_error(os_error_text(ERROR_FILE_NOT_FOUND));
  }
  std::wstring path(32767, L'\0');
  DWORD length = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
  path.resize(length < path.size() ? length : 0);
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring folder = path.substr(start, end - start);
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
    if (!folder.empty()) {
      std::wstring candidate = folder;
      if (candidate.back() != L'\\' && candidate.back() != L'/') candidate += L'\\';
      candidate += name;
      if (is_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return make_error(os_error_text(ERROR_FILE_NOT_FOUND));
}

}  // namespace corvane::platform
