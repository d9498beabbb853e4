// The desktop's programs on Windows: explorer.exe for folders, Windows Terminal or else cmd.exe for
// a terminal, the shell's default handler for web addresses. Programs are started and never
// waited for.

#include "platform/opener.h"

#include <windows.h>
#include <shellapi.h>

#include "common/command_line.h"
#include "common/os_error.h"
#include "platform/windows/opener_commands.h"
#include "platform/windows/program_path.h"
#include "platform/windows/wide.h"

namespace corvane::platform {

namespace {

constexpr std::uint32_t kCreateNoWindow = CREATE_NO_WINDOW;

Status start(const DesktopStart& what) {
  auto line = windows_command_line(what.program, what.args);
  if (!line) return make_error(invalid_argument_error_text());
  auto path = find_program(what.program);
  if (!path) return make_error(path.error());
  std::wstring command_line = to_wide(*line);
  std::wstring folder = what.folder ? to_wide(*what.folder) : std::wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(path.value().c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      what.creation_flags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                      what.folder ? folder.c_str() : nullptr, &startup, &started)) {
    return make_error(last_os_error_text());
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return ok_status();
}

bool is_web_address(const std::string& url) {
  auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

DesktopStart folder_start(const std::string& folder) {
  return DesktopStart{"explorer.exe", {folder}, std::nullopt, kCreateNoWindow};
}

std::vector<DesktopStart> terminal_starts(const std::string& folder) {
  return {
      DesktopStart{"wt.exe", {"-d", "."}, folder, 0},
      DesktopStart{"cmd.exe", {"/K"}, folder, CREATE_NEW_CONSOLE},
  };
}

Status open_folder(const std::string& folder) {
  // Explorer opens a file with its default action (a program would run): only folders are shown.
  DWORD attributes = GetFileAttributesW(to_wide(folder).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return make_error(os_error_text(ERROR_DIRECTORY));
  }
  return start(folder_start(folder));
}

Status open_terminal(const std::string& folder) {
  Status started = make_error(os_error_text(ERROR_FILE_NOT_FOUND));
  for (const auto& terminal : terminal_starts(folder)) {
    started = start(terminal);
    if (started) return started;
  }
  return started;
}

Status open_url(const std::string& url) {
  // Only web addresses: anything else handed to the shell could name a program to run.
  if (!is_web_address(url) || url.find_first_of("\"\r\n") != std::string::npos) {
    return make_error("endereco invalido: " + url);
  }
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return make_error(os_error_text(static_cast<int>(result == 0 ? ERROR_OUTOFMEMORY : result)));
  return ok_status();
}

}  // namespace corvane::platform
