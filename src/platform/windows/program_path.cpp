/*
 * Resolves a program name to a full file path without ever looking in the current folder. A name
 * holding a separator or colon is tested as written; a bare name is tried in each folder from
 * program_search_folders, where the fixed folders surround the absolute PATH entries. The fixed
 * folders come from the system unless replace_fixed_program_folders has stored others, which one
 * mutex guards.
 */
#include "platform/windows/program_path.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <mutex>

#include "common/os_error.h"
#include "platform/windows/wide.h"

namespace corvane::platform {

namespace {

bool is_file(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// "C:\..." (or "C:/...") and "\\server\share\...": folders that do not depend on the current one.
bool is_absolute_folder(std::wstring_view folder) {
  // Examples: "C:/x" and "\\server\share" are absolute; "C:x", "\x" and "\\\x" are not.
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (folder.size() >= 3 && ((folder[0] >= L'A' && folder[0] <= L'Z') || (folder[0] >= L'a' && folder[0] <= L'z')) &&
      folder[1] == L':' && separator(folder[2])) {
    return true;
  }
  return folder.size() >= 3 && separator(folder[0]) && separator(folder[1]) && !separator(folder[2]);
}

std::wstring system_folder(UINT(WINAPI* get)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH + 1] = L"";
  // A result above MAX_PATH is the size the folder would need, so that case yields an empty text,
  // which the caller skips.
  const UINT length = get(buffer, MAX_PATH + 1);
  return length > 0 && length <= MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

std::mutex replaced_mutex;
std::optional<FixedProgramFolders> replaced;

}  // namespace

FixedProgramFolders system_program_folders() {
  FixedProgramFolders folders;
  for (auto get : {&GetSystemDirectoryW, &GetSystemWindowsDirectoryW}) {
    if (std::wstring folder = system_folder(get); !folder.empty()) folders.before_path.push_back(folder);
  }
  PWSTR local = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &local)) &&
      local != nullptr) {
    folders.after_path.push_back(std::wstring(local) + L"\\Microsoft\\WindowsApps");
  }
  CoTaskMemFree(local);
  return folders;
}

std::vector<std::wstring> program_search_folders(const FixedProgramFolders& fixed, std::wstring_view path_variable) {
  std::vector<std::wstring> folders = fixed.before_path;
  // Using <= with start = end + 1 also handles the last entry after the final ';'. For
  // "C:\bin;;\"D:\x\";." only C:\bin and D:\x are kept, since the empty entry and "." are not
  // absolute.
  for (std::size_t start = 0; start <= path_variable.size();) {
    std::size_t end = path_variable.find(L';', start);
    if (end == std::wstring_view::npos) end = path_variable.size();
    std::wstring_view folder = path_variable.substr(start, end - start);
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    if (is_absolute_folder(folder)) folders.emplace_back(folder);
    start = end + 1;
  }
  folders.insert(folders.end(), fixed.after_path.begin(), fixed.after_path.end());
  return folders;
}

void replace_fixed_program_folders(std::optional<FixedProgramFolders> folders) {
  std::lock_guard<std::mutex> hold(replaced_mutex);
  replaced = std::move(folders);
}

Result<std::wstring> find_program(const std::string& program) {
  std::wstring name = to_wide(program);
  const std::size_t last_separator = name.find_last_of(L"\\/:");
  const std::size_t dot = name.rfind(L'.');
  // "tool" becomes "tool.exe", and so does "a.v2\tool", because its only dot lies before the
  // separator; "run.cmd" stays as it is.
  if (dot == std::wstring::npos || (last_separator != std::wstring::npos && dot < last_separator)) name += L".exe";
  if (last_separator != std::wstring::npos) {
    if (is_file(name)) return name;
    return make_error(os_error_text(ERROR_FILE_NOT_FOUND));
  }
  FixedProgramFolders fixed;
  {
    std::lock_guard<std::mutex> hold(replaced_mutex);
    // Without a stored replacement, the system folders are fetched anew on every call.
    fixed = replaced ? *replaced : system_program_folders();
  }
  std::wstring path(32767, L'\0');
  DWORD length = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
  // The call returns 0 when PATH is unset and the needed size when it does not fit; both leave
  // PATH empty, so only the fixed folders are searched.
  path.resize(length < path.size() ? length : 0);
  for (std::wstring candidate : program_search_folders(fixed, path)) {
    if (candidate.back() != L'\\' && candidate.back() != L'/') candidate += L'\\';
    candidate += name;
    if (is_file(candidate)) return candidate;
  }
  return make_error(os_error_text(ERROR_FILE_NOT_FOUND));
}

}  // namespace corvane::platform
