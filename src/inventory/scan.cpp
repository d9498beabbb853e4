#include "inventory/scan.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <thread>

#include "inventory/process_name.h"
#include "inventory/registry_match.h"

namespace corvane {

namespace {

constexpr std::chrono::milliseconds kSamplePause{200};

// Runs `work` on a thread of its own, so that it overlaps the sampling pause; when no thread can
// be started, it runs when its result is asked for.
template <class F>
std::future<std::invoke_result_t<F>> start_beside(F work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::exception&) {
    return std::async(std::launch::deferred, work);
  }
}

}  // namespace

std::string join_command_line(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    line += args[i];
  }
  return line;
}

std::vector<ProcessEntry> build_process_rows(const std::vector<platform::ProcessInfo>& processes,
                                             const RegistryMap& registry, const PortMap& ports, char separator) {
  ProcessNamer namer;
  return build_process_rows(processes, registry, ports, namer, separator);
}

std::vector<ProcessEntry> build_process_rows(const std::vector<platform::ProcessInfo>& processes,
                                             const RegistryMap& registry, const PortMap& ports, ProcessNamer& namer,
                                             char separator) {
  // The rows first, each with its joined command line in `command`; then the registry match of
  // them all at once; then what the match decides.
  std::vector<ProcessEntry> rows;
  std::vector<const platform::ProcessInfo*> listed;
  for (const auto& process : processes) {
    // The name alone decides whether a process is listed.
    std::optional<RecognisedName> recognised = namer(process);
    if (!recognised) continue;

    ProcessEntry row;
    row.id = "proc-" + std::to_string(process.pid);
    row.kind = recognised->kind;
    row.pid = process.pid;
    row.name = recognised->name;
    row.command = join_command_line(process.args);
    if (auto found = ports.find(process.pid); found != ports.end()) row.ports = found->second;
    row.started_at_epoch = process.start_time;
    row.cpu_percent = process.cpu_percent;
    row.memory_bytes = process.memory_bytes;
    row.parent_pid = process.parent_pid;
    rows.push_back(std::move(row));
    listed.push_back(&process);
  }

  std::vector<RegistryQuery> queries;
  queries.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    RegistryQuery query;
    query.pid = listed[i]->pid;
    if (listed[i]->cwd) query.cwd = *listed[i]->cwd;
    query.command_line = rows[i].command;
    queries.push_back(query);
  }
  const auto matched = match_registry(registry, queries, separator);

  for (std::size_t i = 0; i < rows.size(); ++i) {
    ProcessEntry& row = rows[i];
    const platform::ProcessInfo& process = *listed[i];
    if (matched[i]) {
      const auto& [key, entry] = registry[*matched[i]];
      row.origin = EntryOrigin::registered;
      row.folder = process.cwd ? *process.cwd : key;
      row.command = entry.cmd;
      row.started_label = entry.started_at;
      row.log_path = entry.log;
      row.registry_key = key;
    } else {
      row.origin = EntryOrigin::untracked;
      row.folder = process.cwd;
      if (row.command.empty()) row.command = row.name;
    }
  }
  return rows;
}

ProcessEntry container_row(const ContainerInfo& container) {
  ProcessEntry row;
  row.id = "docker-" + container.id;
  row.kind = Kind::docker;
  row.origin = EntryOrigin::untracked;
  row.container_id = container.id;
  row.name = container.names;
  row.command = container.command.empty() ? container.image : container.command;
  row.ports = container.ports;
  row.started_label = container.status;
  return row;
}

std::vector<ProcessEntry> scan_processes(const std::filesystem::path& data_folder) {
  // The Docker client and the reading of the listening sockets (or "netstat", where the system
  // offers no view of its own) take their time while the process table's sampling pause runs,
  // not after it.
  auto containers = start_beside(docker_containers);
  auto sockets = start_beside(ListeningPorts::read);
  const RegistryMap registry = load_registry(data_folder);

  platform::ProcessTable table;
  table.refresh_basics();  // only the baseline of the CPU figures
  std::this_thread::sleep_for(kSamplePause);
  // Only the processes that get a row need their arguments, folder and ports.
  ProcessNamer namer;
  std::vector<std::uint32_t> listed;
  table.refresh([&](const platform::ProcessInfo& process) {
    if (!namer(process)) return false;
    listed.push_back(process.pid);
    return true;
  });

  const PortMap ports = sockets.get().ports_of(listed);
  std::vector<ProcessEntry> rows = build_process_rows(table.processes(), registry, ports, namer);
  for (const auto& container : containers.get()) rows.push_back(container_row(container));
  return rows;
}

std::vector<ProcessEntry> list_processes_blocking(const std::filesystem::path& data_folder) {
  return scan_processes(data_folder);
}

}  // namespace corvane
