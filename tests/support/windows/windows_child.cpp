/*
 * Helpers for the Windows tests: they find and copy the helper program, start programs without a
 * console in a chosen folder, and scope named events, environment variables and program folders to
 * one test. Each class takes its resource in the constructor and gives it back in the destructor.
 */
#include "support/windows_child.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/windows/program_path.h"

namespace corvane::testing {

std::filesystem::path test_child_path() {
  // The build hands over the path as the build machine wrote it; under Wine the build machine's
  // root is drive Z:.
  std::string path = CORVANE_TEST_CHILD;
  // For example /src/out/child.exe becomes Z:\src\out\child.exe, while a path already in Windows
  // form is kept as it is.
  if (path.starts_with("/")) {
    path = "Z:" + path;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
  }
  return std::filesystem::path(path);
}

std::filesystem::path copy_test_child(const std::filesystem::path& folder, const std::wstring& name) {
  auto copy = folder / name;
  std::filesystem::copy_file(test_child_path(), copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

StartedProgram::StartedProgram(const std::filesystem::path& program, const std::wstring& command_line,
                               const std::filesystem::path& folder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // CreateProcessW may change the command-line buffer it is given, so it gets a copy.
  std::wstring line = command_line;
  // Without a console: Wine gives a console program a console host process of its own
  // (conhost.exe), and ending the program while its console is still being set up leaves that host
  // running for good, with the test's output open.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      folder.c_str(), &startup, &started)) {
    throw std::runtime_error("cannot start the test program");
  }
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  pid_ = started.dwProcessId;
}

StartedProgram::~StartedProgram() {
  end();
  CloseHandle(process_);
}

// A zero wait only polls; WAIT_TIMEOUT means the process has not ended yet.
bool StartedProgram::running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

void StartedProgram::end() {
  if (!running()) return;
  TerminateProcess(process_, 1);
  // Gives up after 30 seconds, so the process may still be running when this returns.
  WaitForSingleObject(process_, 30000);
}

ReleaseEvent::ReleaseEvent() {
  static int counter = 0;
  // The process id and the counter keep names apart across objects and across test programs
  // running at the same time.
  name_ = "Local\\corvane-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
  // Manual reset: once released, the event stays set, so every waiting program goes on, even one
  // that opens it later.
  event_ = CreateEventW(nullptr, TRUE, FALSE, wide_name().c_str());
  if (event_ == nullptr) throw std::runtime_error("cannot create the event " + name_);
}

ReleaseEvent::~ReleaseEvent() {
  release();
  CloseHandle(event_);
}

void ReleaseEvent::release() { SetEvent(event_); }

StandInFolder::StandInFolder(const std::filesystem::path& folder) {
  platform::replace_fixed_program_folders(platform::FixedProgramFolders{{folder.wstring()}, {}});
}

StandInFolder::~StandInFolder() { platform::replace_fixed_program_folders(std::nullopt); }

bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::optional<std::wstring> environment_value(const std::wstring& name) {
  // 32767 characters is the largest value the system allows, so one call is enough.
  std::wstring value(32767, L'\0');
  SetLastError(0);
  DWORD n = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
  // A zero return also means an empty value; only the error code tells that apart from an unset
  // variable.
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  value.resize(n);
  return value;
}

ScopedEnvironment::ScopedEnvironment(std::wstring name, const std::optional<std::wstring>& value)
    : name_(std::move(name)), saved_(environment_value(name_)) {
  SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
}

ScopedEnvironment::~ScopedEnvironment() {
  SetEnvironmentVariableW(name_.c_str(), saved_ ? saved_->c_str() : nullptr);
}

}  // namespace corvane::testing
