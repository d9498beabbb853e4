// A small Windows program the tests start (corvane_test_child.exe). Under its own name it does
// what its first argument says:
//   args              writes each further argument, as the system split its command line, in
//                     UTF-8, each followed by a NUL byte
//   streams O E CODE  writes O bytes to standard output and E to standard error, exits with CODE
//   stdin             reads standard input to its end and writes how many bytes came
//   cwd               writes its working folder
//   sleep MS          sleeps MS milliseconds
//   spin MS           keeps one processor busy for MS milliseconds
//   wait NAME         runs until the named event is set (a minute at most); exits with 3 at once
//                     when there is no such event
//   desktop-start     starts a copy of itself in "desktop" mode, detached and with the null device
//                     for its standard streams, and ends once the copy holds the desktop (at once
//                     when one already does); exits with 1 when that does not happen in two minutes
//   desktop           holds the session's desktop with a hidden window until "desktop-stop": Wine
//                     starts the desktop's explorer.exe (and the services it needs) for the first
//                     window on a desktop and ends it a second after the desktop's last window, so
//                     without a holder every test program that shows a window would start them
//                     anew and wait for them, and they would keep the test's output open
//   desktop-stop      lets the holder end
// Copied under another name (taskkill.exe, netstat.exe, node.exe...) it stands in for that
// program: it appends one line to the file named by CORVANE_FAKE_LOG (its working folder, then
// its arguments as with "args", each followed by a NUL byte, then a line end), writes
// CORVANE_FAKE_STDOUT and CORVANE_FAKE_STDERR, sleeps CORVANE_FAKE_SLEEP_MS milliseconds, waits as
// "wait" does for the event named by CORVANE_FAKE_WAIT_EVENT and exits with CORVANE_FAKE_EXIT (0
// when unset).

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void write_all(DWORD which, const std::string& bytes) {
  HANDLE h = GetStdHandle(which);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr)) return;
    done += n;
  }
}

std::wstring environment_wide(const wchar_t* name) {
  static wchar_t buffer[32768];
  DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

std::string environment(const wchar_t* name) { return utf8(environment_wide(name)); }

// Waits until the test sets the named event, a minute at most; false when there is no such event.
bool wait_for_release(const std::wstring& name) {
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (event == nullptr) return false;
  WaitForSingleObject(event, 60000);
  CloseHandle(event);
  return true;
}

std::wstring current_folder() {
  wchar_t folder[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, folder);
  return std::wstring(folder, n < MAX_PATH ? n : 0);
}

std::string joined(const std::vector<std::wstring>& args, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < args.size(); ++i) {
    out += utf8(args[i]);
    out += '\0';
  }
  return out;
}

constexpr const wchar_t* kDesktopReady = L"Local\\corvane-test-desktop-ready";
constexpr const wchar_t* kDesktopStop = L"Local\\corvane-test-desktop-stop";

LRESULT CALLBACK holder_window(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_CLOSE) return 0;  // only "desktop-stop" ends the holder
  return DefWindowProcW(window, message, w, l);
}

int hold_desktop() {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, kDesktopStop);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kDesktopReady);
  if (stop == nullptr || ready == nullptr) return 1;
  WNDCLASSW type{};
  type.lpfnWndProc = holder_window;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"corvane.tests.desktop-holder";
  RegisterClassW(&type);
  // Never shown: it makes this program a user of the desktop, and Wine start the desktop's process.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, type.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                type.hInstance, nullptr);
  if (window == nullptr || GetDesktopWindow() == nullptr) return 1;
  SetEvent(ready);
  for (;;) {
    DWORD woke = MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT);
    if (woke != WAIT_OBJECT_0 + 1) break;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  ResetEvent(ready);
  DestroyWindow(window);
  return 0;
}

int start_desktop_holder(const std::wstring& self) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kDesktopReady);
  if (ready == nullptr) return 1;
  if (WaitForSingleObject(ready, 0) == WAIT_OBJECT_0) return 0;
  // The holder outlives this program: nothing of this program's (its standard streams, CTest's
  // pipes) may go with it, only the null device.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
  HANDLE null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = null_out;
  startup.hStdError = null_out;
  std::wstring line = L"\"" + self + L"\" desktop";
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr,
                      &startup, &started)) {
    return 1;
  }
  CloseHandle(started.hThread);
  HANDLE waits[] = {ready, started.hProcess};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 120000);
  CloseHandle(started.hProcess);
  return woke == WAIT_OBJECT_0 ? 0 : 1;
}

int stop_desktop_holder() {
  HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, kDesktopStop);
  if (stop == nullptr) return 0;  // no holder
  SetEvent(stop);
  CloseHandle(stop);
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** parts = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args(parts, parts + count);
  LocalFree(parts);

  wchar_t module[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring self(module, length);
  std::wstring base = self.substr(self.find_last_of(L"\\/") + 1);
  if (_wcsicmp(base.c_str(), L"corvane_test_child.exe") != 0) {
    std::wstring log = environment_wide(L"CORVANE_FAKE_LOG");
    if (!log.empty()) {
      HANDLE f = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      std::string line = utf8(current_folder()) + std::string(1, '\0') + joined(args, 1) + "\n";
      DWORD n = 0;
      WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
      CloseHandle(f);
    }
    write_all(STD_OUTPUT_HANDLE, environment(L"CORVANE_FAKE_STDOUT"));
    write_all(STD_ERROR_HANDLE, environment(L"CORVANE_FAKE_STDERR"));
    std::string sleep = environment(L"CORVANE_FAKE_SLEEP_MS");
    if (!sleep.empty()) Sleep(static_cast<DWORD>(std::strtoul(sleep.c_str(), nullptr, 10)));
    std::wstring release = environment_wide(L"CORVANE_FAKE_WAIT_EVENT");
    if (!release.empty() && !wait_for_release(release)) return 3;
    return static_cast<int>(std::strtoul(environment(L"CORVANE_FAKE_EXIT").c_str(), nullptr, 10));
  }

  std::wstring mode = args.size() > 1 ? args[1] : L"";
  if (mode == L"args") {
    write_all(STD_OUTPUT_HANDLE, joined(args, 2));
  } else if (mode == L"streams" && args.size() == 5) {
    write_all(STD_OUTPUT_HANDLE, std::string(std::wcstoul(args[2].c_str(), nullptr, 10), 'o'));
    write_all(STD_ERROR_HANDLE, std::string(std::wcstoul(args[3].c_str(), nullptr, 10), 'e'));
    return static_cast<int>(std::wcstoul(args[4].c_str(), nullptr, 10));
  } else if (mode == L"stdin") {
    char buffer[4096];
    std::size_t total = 0;
    DWORD n = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr) && n > 0) total += n;
    write_all(STD_OUTPUT_HANDLE, std::to_string(total));
  } else if (mode == L"cwd") {
    write_all(STD_OUTPUT_HANDLE, utf8(current_folder()));
  } else if (mode == L"spin" && args.size() == 3) {
    const ULONGLONG end = GetTickCount64() + std::wcstoul(args[2].c_str(), nullptr, 10);
    volatile unsigned long long sink = 0;
    while (GetTickCount64() < end) sink = sink + 1;
  } else if (mode == L"sleep" && args.size() == 3) {
    Sleep(static_cast<DWORD>(std::wcstoul(args[2].c_str(), nullptr, 10)));
  } else if (mode == L"wait" && args.size() == 3) {
    if (!wait_for_release(args[2])) return 3;
  } else if (mode == L"desktop-start") {
    return start_desktop_holder(self);
  } else if (mode == L"desktop") {
    return hold_desktop();
  } else if (mode == L"desktop-stop") {
    return stop_desktop_holder();
  } else {
    write_all(STD_ERROR_HANDLE, "unknown mode\n");
    return 2;
  }
  return 0;
}
