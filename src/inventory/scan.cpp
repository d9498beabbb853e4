#include "inventory/scan.h"

#include <chrono>
#include <thread>

#include "inventory/folder_rules.h"

namespace corvane {

namespace {

constexpr std::chrono::milliseconds kSamplePause{200};

}  // namespace

RegistryMatcher::RegistryMatcher(const RegistryMap& registry, char separator)
    : registry_(registry), separator_(separator) {
  normalized_keys_.reserve(registry.size());
  for (std::size_t i = 0; i < registry.size(); ++i) {
    normalized_keys_.push_back(normalize_folder(registry[i].first));
    first_by_pid_.emplace(registry[i].second.pid, i);  // keeps the first of equal pids
  }
}

std::optional<std::size_t> RegistryMatcher::match(std::uint32_t pid, const std::optional<std::string>& cwd,
                                                  std::string_view command_line) const {
  if (auto found = first_by_pid_.find(pid); found != first_by_pid_.end()) return found->second;

  // The longest key wins; ">=" lets a later key of the same length win.
  auto best_of = [&](auto fits) -> std::optional<std::size_t> {
    std::optional<std::size_t> best;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < registry_.size(); ++i) {
      if (!fits(normalized_keys_[i])) continue;
      std::size_t length = registry_[i].first.size();
      if (!best || length >= best_length) {
        best = i;
        best_length = length;
      }
    }
    return best;
  };

  if (cwd) {
    const std::string folder = normalize_folder(*cwd);
    auto by_folder = best_of([&](const std::string& key) {
      return folder_matches_normalized_key(folder, key, separator_);
    });
    if (by_folder) return by_folder;
  }
  const std::string command = normalize_folder(command_line);
  return best_of([&](const std::string& key) { return command_contains_normalized_key(command, key); });
}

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
  RegistryMatcher matcher(registry, separator);
  std::vector<ProcessEntry> rows;
  for (const auto& process : processes) {
    // The name alone decides whether a process is listed.
    std::optional<Kind> kind = classify_process_name(process.name);
    if (!kind) continue;

    std::string command_line = join_command_line(process.args);
    ProcessEntry row;
    row.id = "proc-" + std::to_string(process.pid);
    row.kind = *kind;
    row.pid = process.pid;
    row.name = process.name;
    if (auto found = ports.find(process.pid); found != ports.end()) row.ports = found->second;
    row.started_at_epoch = process.start_time;
    row.cpu_percent = process.cpu_percent;
    row.memory_bytes = process.memory_bytes;
    row.parent_pid = process.parent_pid;

    if (auto index = matcher.match(process.pid, process.cwd, command_line)) {
      const auto& [key, entry] = registry[*index];
      row.origin = EntryOrigin::registered;
      row.folder = process.cwd ? *process.cwd : key;
      row.command = entry.cmd;
      row.started_label = entry.started_at;
      row.log_path = entry.log;
      row.registry_key = key;
    } else {
      row.origin = EntryOrigin::untracked;
      row.folder = process.cwd;
      row.command = command_line.empty() ? process.name : std::move(command_line);
    }
    rows.push_back(std::move(row));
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
  const RegistryMap registry = load_registry(data_folder);
  const PortMap ports = listening_ports();

  platform::ProcessTable table;
  table.refresh();
  std::this_thread::sleep_for(kSamplePause);
  table.refresh();

  std::vector<ProcessEntry> rows = build_process_rows(table.processes(), registry, ports);
  for (const auto& container : docker_containers()) rows.push_back(container_row(container));
  return rows;
}

std::vector<ProcessEntry> list_processes_blocking(const std::filesystem::path& data_folder) {
  return scan_processes(data_folder);
}

}  // namespace corvane
