#include "inventory/scan.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <thread>

#include "inventory/folder_rules.h"
#include "inventory/process_name.h"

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

RegistryMatcher::RegistryMatcher(const RegistryMap& registry, char separator)
    : registry_(registry), separator_(separator) {
  normalized_keys_.reserve(registry.size());
  for (std::size_t i = 0; i < registry.size(); ++i) {
    normalized_keys_.push_back(normalize_folder(registry[i].first));
    first_by_pid_.emplace(registry[i].second.pid, i);  // keeps the first of equal pids
  }
  for (std::size_t i = 0; i < normalized_keys_.size(); ++i) {
    const std::string& key = normalized_keys_[i];
    if (key.empty()) continue;
    auto& entries = entries_by_key_[key];
    if (entries.empty()) key_lengths_.push_back(key.size());
    entries.push_back(i);
  }
  std::sort(key_lengths_.begin(), key_lengths_.end());
  key_lengths_.erase(std::unique(key_lengths_.begin(), key_lengths_.end()), key_lengths_.end());
}

void RegistryMatcher::consider(std::string_view normalized_key, std::optional<std::size_t>& best) const {
  auto found = entries_by_key_.find(normalized_key);
  if (found == entries_by_key_.end()) return;
  // The longest key as read wins; of equally long ones the later in the registry.
  for (std::size_t i : found->second) {
    if (!best || registry_[i].first.size() > registry_[*best].first.size() ||
        (registry_[i].first.size() == registry_[*best].first.size() && i > *best)) {
      best = i;
    }
  }
}

std::optional<std::size_t> RegistryMatcher::match(std::uint32_t pid, const std::optional<std::string>& cwd,
                                                  std::string_view command_line) const {
  if (auto found = first_by_pid_.find(pid); found != first_by_pid_.end()) return found->second;

  std::optional<std::size_t> best;
  if (cwd) {
    // The keys that fit a folder are the folder itself and every part of it that ends just
    // before a separator.
    const std::string folder = normalize_folder(*cwd);
    for (std::size_t end = 1; end <= folder.size(); ++end) {
      if (end == folder.size() || folder[end] == separator_) consider(std::string_view(folder).substr(0, end), best);
    }
    if (best) return best;
  }
  // The keys that occur in the command line are among its pieces of a key's length.
  const std::string command = normalize_folder(command_line);
  for (std::size_t length : key_lengths_) {
    if (length > command.size()) break;
    for (std::size_t start = 0; start + length <= command.size(); ++start) {
      consider(std::string_view(command).substr(start, length), best);
    }
  }
  return best;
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
  ProcessNamer namer;
  std::vector<ProcessEntry> rows;
  for (const auto& process : processes) {
    // The name alone decides whether a process is listed.
    std::optional<RecognisedName> recognised = namer(process);
    if (!recognised) continue;

    std::string command_line = join_command_line(process.args);
    ProcessEntry row;
    row.id = "proc-" + std::to_string(process.pid);
    row.kind = recognised->kind;
    row.pid = process.pid;
    row.name = recognised->name;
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
      row.command = command_line.empty() ? recognised->name : std::move(command_line);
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
  // The port reader and the Docker client (external programs where the system offers no view of
  // its own) take their time while the process table's sampling pause runs, not after it.
  auto ports = start_beside(listening_ports);
  auto containers = start_beside(docker_containers);
  const RegistryMap registry = load_registry(data_folder);

  platform::ProcessTable table;
  table.refresh();
  std::this_thread::sleep_for(kSamplePause);
  table.refresh();

  std::vector<ProcessEntry> rows = build_process_rows(table.processes(), registry, ports.get());
  for (const auto& container : containers.get()) rows.push_back(container_row(container));
  return rows;
}

std::vector<ProcessEntry> list_processes_blocking(const std::filesystem::path& data_folder) {
  return scan_processes(data_folder);
}

}  // namespace corvane
