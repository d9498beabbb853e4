// Starting a program with pipes on Windows: CreateProcessW with the program that find_program
// finds, the command line quoted by the standard rule, standard input from NUL and the two pipes'
// write ends as the only handles the program inherits (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), so that
// programs started at the same moment by other threads never hold on to them.

#include "platform/spawn.h"

#include <windows.h>

#include <thread>
#include <utility>

#include "common/command_line.h"
#include "common/os_error.h"
#include "platform/windows/program_path.h"
#include "platform/windows/wide.h"

namespace corvane::platform {

namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t as_value(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

void close_handle(std::intptr_t& value) {
  if (value != -1) CloseHandle(as_handle(value));
  value = -1;
}

// Reads a pipe to its end. False with the system's error code when a read fails.
bool read_to_end(HANDLE pipe, std::string& sink, DWORD& error) {
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(pipe, buf, sizeof buf, &n, nullptr)) {
      error = GetLastError();
      return error == ERROR_BROKEN_PIPE;  // every write end is closed: the end of the stream
    }
    sink.append(buf, n);
  }
}

// Frees an attribute list on every return path.
struct AttributeList {
  std::vector<unsigned char> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  ~AttributeList() {
    if (list != nullptr) DeleteProcThreadAttributeList(list);
  }
};

}  // namespace

SpawnedProgram::SpawnedProgram(SpawnedProgram&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      process_(std::exchange(other.process_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)) {}

SpawnedProgram& SpawnedProgram::operator=(SpawnedProgram&& other) noexcept {
  if (this != &other) {
    close_pipes();
    close_handle(process_);
    pid_ = std::exchange(other.pid_, 0);
    process_ = std::exchange(other.process_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
  }
  return *this;
}

SpawnedProgram::~SpawnedProgram() {
  close_pipes();
  close_handle(process_);
}

void SpawnedProgram::close_pipes() {
  close_handle(out_);
  close_handle(err_);
}

Result<ChildOutcome> SpawnedProgram::collect() {
  ChildOutcome outcome;
  // Anonymous pipes have no overlapped reads: the error stream gets a thread of its own.
  DWORD err_error = 0;
  bool err_ok = true;
  std::thread err_reader;
  try {
    err_reader = std::thread([&] { err_ok = read_to_end(as_handle(err_), outcome.stderr_bytes, err_error); });
  } catch (const std::system_error& e) {
    close_pipes();
    return make_error(e.what());
  }
  DWORD out_error = 0;
  bool out_ok = read_to_end(as_handle(out_), outcome.stdout_bytes, out_error);
  if (!out_ok) close_handle(out_);
  err_reader.join();
  close_pipes();
  if (!out_ok) return make_error(os_error_text(static_cast<int>(out_error)));
  if (!err_ok) return make_error(os_error_text(static_cast<int>(err_error)));
  if (WaitForSingleObject(as_handle(process_), INFINITE) != WAIT_OBJECT_0) return make_error(last_os_error_text());
  DWORD code = 0;
  if (!GetExitCodeProcess(as_handle(process_), &code)) return make_error(last_os_error_text());
  outcome.exit_code = code;
  return outcome;
}

namespace {

// This program's environment block with `defaults` added for the names it does not set, in the
// block's order (by name, without regard to case); empty when nothing is added, so the program
// inherits the environment as it is.
std::wstring environment_with(const EnvironmentDefaults& defaults) {
  std::vector<std::wstring> added;
  for (const auto& [name, value] : defaults) {
    const std::wstring wide_name = to_wide(name);
    if (GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0) == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      added.push_back(wide_name + L"=" + to_wide(value));
    }
  }
  if (added.empty()) return {};
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += entries.back().size() + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (auto& entry : added) {
    // Entries that begin with "=" (the drives' current folders) stay first.
    auto at = entries.begin();
    while (at != entries.end() && ((*at)[0] == L'=' || _wcsicmp(at->c_str(), entry.c_str()) < 0)) ++at;
    entries.insert(at, std::move(entry));
  }
  std::wstring out;
  for (const auto& entry : entries) {
    out += entry;
    out += L'\0';
  }
  out += L'\0';
  return out;
}

}  // namespace

Result<SpawnedProgram> spawn_with_pipes(const std::string& program, const std::vector<std::string>& args,
                                        std::uint32_t creation_flags, const EnvironmentDefaults& defaults) {
  auto line = windows_command_line(program, args);
  if (!line) return make_error(invalid_argument_error_text());
  auto path = find_program(program);
  if (!path) return make_error(path.error());

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write;
  {
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &inheritable, 0)) return make_error(last_os_error_text());
    out_read.reset(r);
    out_write.reset(w);
    if (!CreatePipe(&r, &w, &inheritable, 0)) return make_error(last_os_error_text());
    err_read.reset(r);
    err_write.reset(w);
  }
  // Only the write ends go to the program.
  if (!SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0) ||
      !SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0)) {
    return make_error(last_os_error_text());
  }
  Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!null_input) return make_error(last_os_error_text());

  HANDLE inherited[3] = {null_input.get(), out_write.get(), err_write.get()};
  AttributeList attributes;
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  attributes.storage.resize(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.storage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return make_error(last_os_error_text());
  attributes.list = list;
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                 nullptr)) {
    return make_error(last_os_error_text());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = list;

  std::wstring command_line = to_wide(*line);  // CreateProcessW may write into it
  std::wstring environment = environment_with(defaults);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(path.value().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      creation_flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                      environment.empty() ? nullptr : environment.data(), nullptr, &startup.StartupInfo, &started)) {
    return make_error(last_os_error_text());
  }
  CloseHandle(started.hThread);
  // The program holds its own copies now; with ours closed, its exit ends the streams.
  out_write.reset();
  err_write.reset();
  return SpawnedProgram(started.dwProcessId, as_value(started.hProcess), as_value(out_read.release()),
                        as_value(err_read.release()));
}

}  // namespace corvane::platform
