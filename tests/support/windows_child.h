#pragma once
// Programs for the Windows tests: the helper program corvane_test_child.exe (see
// tests/support/windows/child/child_main.cpp), copies of it under other names, programs started
// in a chosen folder and ended by the test, and environment variables set for one test.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::testing {

// The helper program, as a Windows path.
std::filesystem::path test_child_path();

// Copies the helper program to `folder`/`name` and returns the copy's path.
std::filesystem::path copy_test_child(const std::filesystem::path& folder, const std::wstring& name);

// A program started with CreateProcessW with `command_line` in `folder`, without a console; ended
// (and waited for) when the object goes, unless it has ended already.
class StartedProgram {
 public:
  StartedProgram(const std::filesystem::path& program, const std::wstring& command_line,
                 const std::filesystem::path& folder);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  std::uint32_t pid() const { return pid_; }
  bool running() const;
  // Ends the program and waits until it is gone.
  void end();

 private:
  HANDLE process_ = nullptr;
  std::uint32_t pid_ = 0;
};

// A named event that programs the test starts wait for (the helper's "wait" mode, a stand-in's
// CORVANE_FAKE_WAIT_EVENT): they run until the test releases them. Released when the object goes.
class ReleaseEvent {
 public:
  ReleaseEvent();
  ~ReleaseEvent();
  ReleaseEvent(const ReleaseEvent&) = delete;
  ReleaseEvent& operator=(const ReleaseEvent&) = delete;

  // The event's name (ASCII).
  const std::string& name() const { return name_; }
  std::wstring wide_name() const { return std::wstring(name_.begin(), name_.end()); }
  // Lets the waiting programs go on.
  void release();

 private:
  std::string name_;
  HANDLE event_ = nullptr;
};

// Sets (or, with nullopt, removes) an environment variable until the object goes.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::wstring name, const std::optional<std::wstring>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> saved_;
};

// Makes `folder` the only folder searched before PATH for a bare program name (in place of the
// system folder and the Windows folder, which hold the system's own cmd.exe, taskkill.exe, ...),
// with no folder after PATH, until the object goes: the stand-ins put there are found first.
class StandInFolder {
 public:
  explicit StandInFolder(const std::filesystem::path& folder);
  ~StandInFolder();
  StandInFolder(const StandInFolder&) = delete;
  StandInFolder& operator=(const StandInFolder&) = delete;
};

// Whether the tests run under Wine rather than Windows (Wine's ntdll has wine_get_version).
bool running_under_wine();

// The environment variable's value, or nullopt when it is not set.
std::optional<std::wstring> environment_value(const std::wstring& name);

}  // namespace corvane::testing
