#include "support/started_programs.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <thread>

namespace corvane::testing {

namespace {

// The job of this test program; null when the program could not be put in a job of its own.
HANDLE make_job() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  if (!AssignProcessToJobObject(job, GetCurrentProcess())) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

HANDLE own_job() {
  static const HANDLE job = make_job();
  return job;
}

// The executable's full path, empty when it cannot be read (the process has just ended).
std::wstring executable_path(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  wchar_t path[MAX_PATH * 2];
  DWORD size = MAX_PATH * 2;
  std::wstring text;
  if (QueryFullProcessImageNameW(process, 0, path, &size)) text.assign(path, size);
  CloseHandle(process);
  return text;
}

// One of Wine's own background programs that a program may start on first use and that then serve
// every program of the session: the desktop's explorer.exe, the service manager and the services
// it runs. They outlive any one program; ending them would make the next program that needs them
// wait for new ones.
bool is_shared_system_program(const std::wstring& path) {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  const std::wstring folder = std::wstring(system, length) + L"\\";
  if (path.size() <= folder.size() ||
      CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(), -1, TRUE) != CSTR_EQUAL) {
    return false;
  }
  const std::wstring name = path.substr(folder.size());
  for (const wchar_t* shared : {L"explorer.exe", L"services.exe", L"svchost.exe", L"winedevice.exe", L"plugplay.exe",
                                L"rpcss.exe"}) {
    if (CompareStringOrdinal(name.c_str(), -1, shared, -1, TRUE) == CSTR_EQUAL) return true;
  }
  return false;
}

std::string describe(const std::vector<RunningProgram>& programs) {
  std::string text;
  for (const auto& p : programs) {
    if (!text.empty()) text += ", ";
    text += std::to_string(p.pid) + " ";
    for (wchar_t c : p.name) text += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return text;
}

}  // namespace

std::vector<RunningProgram> started_programs_running() {
  std::vector<RunningProgram> running;
  HANDLE job = own_job();
  if (job == nullptr) {
    ADD_FAILURE() << "this test program is in no job of its own";
    return running;
  }
  // A process id list with room for 256 processes, far more than any test starts.
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR room[255];
  } ids{};
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) {
    ADD_FAILURE() << "cannot list the job's processes: error " << GetLastError();
    return running;
  }
  const ULONG_PTR* pid = ids.list.ProcessIdList;
  for (ULONG i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
    if (pid[i] == GetCurrentProcessId()) continue;
    std::wstring path = executable_path(static_cast<DWORD>(pid[i]));
    if (is_shared_system_program(path)) continue;
    running.push_back(RunningProgram{static_cast<std::uint32_t>(pid[i]), path.substr(path.find_last_of(L"\\/") + 1)});
  }
  return running;
}

namespace {

// Made before main, so before any test starts a program; when the test program ends normally it
// ends what is left of the job (Wine's shared background programs aside) and waits until that is
// gone. A job that ended everything when its last handle closes would end those too.
struct EndStartedProgramsAtExit {
  EndStartedProgramsAtExit() { own_job(); }
  ~EndStartedProgramsAtExit() {
    if (own_job() == nullptr) return;
    std::vector<HANDLE> ending;
    for (const auto& program : started_programs_running()) {
      HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, program.pid);
      if (process == nullptr) continue;
      TerminateProcess(process, 1);
      ending.push_back(process);
    }
    for (HANDLE process : ending) {
      WaitForSingleObject(process, 10000);
      CloseHandle(process);
    }
  }
};

const EndStartedProgramsAtExit end_started_programs_at_exit;

}  // namespace

bool wait_for_started_programs(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto running = started_programs_running();
    if (running.empty()) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "still running after " << limit.count() << " ms: " << describe(running);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace corvane::testing
