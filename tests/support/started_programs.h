#pragma once
// The programs a Windows test program starts. Each test program puts itself in a job object of its
// own before its tests run (tests/support/windows/job/started_programs.cpp, linked into every
// Windows test program), so every program it starts, and every program those start in turn (among
// them the console host that Wine starts for a console program), belongs to that job. When the
// test program ends, it ends whatever of the job still runs: nothing a test started can keep the
// test's output open, and CTest waiting for it, after the test has passed.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testing {

struct RunningProgram {
  std::uint32_t pid = 0;
  std::wstring name;  // the executable's file name; empty when it cannot be read
};

// The programs of the job that still run, this one left out, and so are Wine's own background
// programs that a program starts on first use and that then serve the whole session: the desktop's
// explorer.exe (started for the first window shown on the desktop, a console's window among them),
// the service manager and its services (System32's services.exe, svchost.exe, winedevice.exe,
// plugplay.exe, rpcss.exe).
std::vector<RunningProgram> started_programs_running();

// Waits until every program started from this one, directly or not, has ended; false (with a
// failure naming those still running) when some still run after `limit`.
bool wait_for_started_programs(std::chrono::milliseconds limit);

}  // namespace corvane::testing
