// The process table on Windows: one call of NtQuerySystemInformation (SystemProcessInformation)
// lists every process with its parent, image name, creation time, processor times and working
// set; the command line and working folder are read from the parameter block (through the PEB)
// with ReadProcessMemory, for each process whose details are wanted. The system names no
// executable apart from the listed name, so `executable` stays absent. GetProcessTimes is not
// used: the list's own times serve all processes alike, also where the system refuses to open a
// process.

#include "platform/process_table.h"

#include <windows.h>
#include <shellapi.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <utility>

#include "platform/windows/wide.h"

namespace corvane::platform {

namespace {

// The fixed start of one record of SystemProcessInformation (the thread records follow it).
struct ProcessRecord {
  ULONG next_entry_offset;
  ULONG thread_count;
  LARGE_INTEGER working_set_private_size;
  ULONG hard_fault_count;
  ULONG thread_count_high_watermark;
  ULONGLONG cycle_time;
  LARGE_INTEGER create_time;  // 100 ns since 1601
  LARGE_INTEGER user_time;    // 100 ns
  LARGE_INTEGER kernel_time;  // 100 ns
  UNICODE_STRING image_name;
  LONG base_priority;
  HANDLE process_id;
  HANDLE parent_process_id;
  ULONG handle_count;
  ULONG session_id;
  ULONG_PTR process_key;
  SIZE_T peak_virtual_size;
  SIZE_T virtual_size;
  ULONG page_fault_count;
  SIZE_T peak_working_set_size;
  SIZE_T working_set_size;
};
static_assert(offsetof(ProcessRecord, process_id) == 80 && offsetof(ProcessRecord, working_set_size) == 144,
              "the layout of a 64-bit SystemProcessInformation record");

constexpr ULONG kSystemProcessInformation = 5;
constexpr ULONG kProcessBasicInformation = 0;
constexpr ULONG kProcessWow64Information = 26;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
constexpr std::uint64_t kUnixEpochIn100ns = 116444736000000000ULL;  // 1970-01-01 after 1601-01-01

// The whole list; empty when the system refuses it.
std::vector<unsigned char> query_process_records() {
  std::vector<unsigned char> buffer(512 * 1024);
  for (int attempt = 0; attempt < 8; ++attempt) {
    ULONG needed = 0;
    NTSTATUS status = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(kSystemProcessInformation),
                                               buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) {
      // Processes may start between the two calls: leave room for more.
      buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 64 * 1024));
      continue;
    }
    if (status < 0) return {};
    return buffer;
  }
  return {};
}

std::uint64_t to_unix_seconds(LONGLONG filetime) {
  auto t = static_cast<std::uint64_t>(filetime);
  return t > kUnixEpochIn100ns ? (t - kUnixEpochIn100ns) / 10000000ULL : 0;
}

// All processors' time since boot, idle included (kernel time includes idle time), in 100 ns.
std::uint64_t machine_time() {
  FILETIME idle, kernel, user;
  if (!GetSystemTimes(&idle, &kernel, &user)) return 0;
  auto value = [](const FILETIME& f) { return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  return value(kernel) + value(user);
}

unsigned logical_processors() {
  DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count > 0 ? count : 1;
}

bool read_memory(HANDLE process, std::uint64_t address, void* out, std::size_t size) {
  SIZE_T read = 0;
  return address != 0 &&
         ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), out, size,
                           &read) &&
         read == size;
}

// A counted UTF-16 text in the other process, at most 32767 characters (the system's own cap).
bool read_text(HANDLE process, std::uint64_t address, std::uint16_t length_bytes, std::wstring& out) {
  out.assign(length_bytes / 2, L'\0');
  return out.empty() || read_memory(process, address, out.data(), out.size() * sizeof(wchar_t));
}

struct ProcessParameters {
  std::wstring command_line;
  std::wstring current_directory;
};

// Where the parameter block keeps the two texts, for 64-bit and for 32-bit (WOW64) processes:
// PEB → ProcessParameters → CurrentDirectory.DosPath and CommandLine.
struct Layout {
  std::size_t parameters_in_peb;
  std::size_t current_directory;
  std::size_t command_line;
  bool wide_pointers;
};
constexpr Layout kNative{0x20, 0x38, 0x70, true};
constexpr Layout kWow64{0x10, 0x24, 0x40, false};

bool read_counted_text(HANDLE process, std::uint64_t at, const Layout& layout, std::wstring& out) {
  std::uint16_t length = 0;
  if (!read_memory(process, at, &length, sizeof length)) return false;
  std::uint64_t buffer = 0;
  if (layout.wide_pointers) {
    if (!read_memory(process, at + 8, &buffer, 8)) return false;
  } else {
    std::uint32_t narrow = 0;
    if (!read_memory(process, at + 4, &narrow, 4)) return false;
    buffer = narrow;
  }
  return read_text(process, buffer, length, out);
}

bool read_parameters(HANDLE process, std::uint64_t peb, const Layout& layout, ProcessParameters& out) {
  std::uint64_t parameters = 0;
  if (layout.wide_pointers) {
    if (!read_memory(process, peb + layout.parameters_in_peb, &parameters, 8)) return false;
  } else {
    std::uint32_t narrow = 0;
    if (!read_memory(process, peb + layout.parameters_in_peb, &narrow, 4)) return false;
    parameters = narrow;
  }
  bool command = read_counted_text(process, parameters + layout.command_line, layout, out.command_line);
  if (!read_counted_text(process, parameters + layout.current_directory, layout, out.current_directory)) {
    out.current_directory.clear();
  }
  return command;
}

std::optional<ProcessParameters> process_parameters(std::uint32_t pid) {
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) return std::nullopt;
  ProcessParameters out;
  ULONG_PTR wow64_peb = 0;
  if (NtQueryInformationProcess(process.get(), static_cast<PROCESSINFOCLASS>(kProcessWow64Information), &wow64_peb,
                                sizeof wow64_peb, nullptr) >= 0 &&
      wow64_peb != 0) {
    if (!read_parameters(process.get(), wow64_peb, kWow64, out)) return std::nullopt;
    return out;
  }
  PROCESS_BASIC_INFORMATION basic{};
  if (NtQueryInformationProcess(process.get(), static_cast<PROCESSINFOCLASS>(kProcessBasicInformation), &basic,
                                sizeof basic, nullptr) < 0) {
    return std::nullopt;
  }
  if (!read_parameters(process.get(), reinterpret_cast<std::uintptr_t>(basic.PebBaseAddress), kNative, out)) {
    return std::nullopt;
  }
  return out;
}

// The command line split by the system's own rule.
std::vector<std::string> split_command_line(const std::wstring& line) {
  std::vector<std::string> args;
  if (line.empty()) return args;
  int count = 0;
  wchar_t** parts = CommandLineToArgvW(line.c_str(), &count);
  if (parts == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(to_utf8(parts[i]));
  LocalFree(parts);
  return args;
}

// The working folder as Windows keeps it ends with "\" ("C:\dev\app\"); a drive root keeps it.
std::string folder_text(std::wstring folder) {
  if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  return to_utf8(folder);
}

}  // namespace

struct ProcessTable::State {
  std::vector<ProcessInfo> processes;
  // (pid, creation time) → processor time at the previous refresh: a reused pid starts afresh.
  std::map<std::pair<std::uint32_t, std::int64_t>, std::uint64_t> previous_times;
  std::uint64_t previous_machine_time = 0;
  bool refreshed = false;
};

ProcessTable::ProcessTable() : state_(new State) {}

ProcessTable::~ProcessTable() { delete state_; }

void ProcessTable::refresh() { refresh_with(Detail::everything, nullptr); }

void ProcessTable::refresh(const ProcessDetailFilter& read_details) { refresh_with(Detail::filtered, &read_details); }

void ProcessTable::refresh_basics() { refresh_with(Detail::basics, nullptr); }

void ProcessTable::refresh_with(Detail detail, const ProcessDetailFilter* read_details) {
  const std::uint64_t machine = machine_time();
  const std::vector<unsigned char> records = query_process_records();
  const bool first = !state_->refreshed;
  const std::uint64_t machine_delta =
      machine > state_->previous_machine_time ? machine - state_->previous_machine_time : 0;
  const unsigned processors = logical_processors();

  std::vector<ProcessInfo> processes;
  std::map<std::pair<std::uint32_t, std::int64_t>, std::uint64_t> times;
  for (std::size_t offset = 0; offset + sizeof(ProcessRecord) <= records.size();) {
    ProcessRecord record;
    std::memcpy(&record, records.data() + offset, sizeof record);
    const auto pid = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record.process_id));
    // pid 0 is the idle process, whose "time" is the machine's idle time.
    if (pid != 0) {
      ProcessInfo info;
      info.pid = pid;
      const auto parent = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record.parent_process_id));
      if (parent != 0) info.parent_pid = parent;
      if (record.image_name.Buffer != nullptr && record.image_name.Length > 0) {
        // The name's text lies inside the same buffer.
        const auto* base = reinterpret_cast<const unsigned char*>(records.data());
        const auto* text = reinterpret_cast<const unsigned char*>(record.image_name.Buffer);
        if (text >= base && text + record.image_name.Length <= base + records.size()) {
          info.name = to_utf8(std::wstring_view(reinterpret_cast<const wchar_t*>(text), record.image_name.Length / 2));
        }
      }
      // Opening a process and reading its parameter block is the dear part of a refresh: it is
      // done only for the processes whose details are wanted.
      if (detail == Detail::everything || (detail == Detail::filtered && (*read_details)(info))) {
        if (auto parameters = process_parameters(pid)) {
          info.args = split_command_line(parameters->command_line);
          if (!parameters->current_directory.empty()) info.cwd = folder_text(parameters->current_directory);
        }
      }
      info.start_time = to_unix_seconds(record.create_time.QuadPart);
      info.memory_bytes = record.working_set_size;
      const std::uint64_t used_total =
          static_cast<std::uint64_t>(record.user_time.QuadPart) + static_cast<std::uint64_t>(record.kernel_time.QuadPart);
      auto key = std::make_pair(pid, static_cast<std::int64_t>(record.create_time.QuadPart));
      times.emplace(key, used_total);
      if (!first && machine_delta > 0) {
        // A process first seen now started after the previous refresh: all its time is new.
        auto previous = state_->previous_times.find(key);
        const std::uint64_t before = previous != state_->previous_times.end() ? previous->second : 0;
        const std::uint64_t used = used_total > before ? used_total - before : 0;
        info.cpu_percent = static_cast<float>(static_cast<double>(used) / static_cast<double>(machine_delta) * 100.0 *
                                              static_cast<double>(processors));
      }
      processes.push_back(std::move(info));
    }
    if (record.next_entry_offset == 0) break;
    offset += record.next_entry_offset;
  }

  state_->processes = std::move(processes);
  state_->previous_times = std::move(times);
  state_->previous_machine_time = machine;
  state_->refreshed = true;
}

const std::vector<ProcessInfo>& ProcessTable::processes() const { return state_->processes; }

std::uint32_t current_pid() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

std::optional<ProcessInfo> find_process(std::uint32_t pid) {
  ProcessTable table;
  table.refresh_basics();
  for (const ProcessInfo& process : table.processes()) {
    if (process.pid != pid) continue;
    ProcessInfo found = process;
    if (auto parameters = process_parameters(pid)) found.args = split_command_line(parameters->command_line);
    return found;
  }
  return std::nullopt;
}

}  // namespace corvane::platform
