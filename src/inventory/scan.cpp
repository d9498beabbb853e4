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
  for (std::size_t i = 0; i < registry.size(); ++i) {
    first_by_pid_.emplace(registry[i].second.pid, i);  // keeps the first of equal pids
  }
  build_trie();
  link_failures();
}

std::uint32_t RegistryMatcher::child(std::uint32_t state, unsigned char byte) const {
  const Edge* begin = edges_.data() + states_[state].edges_begin;
  const Edge* end = edges_.data() + (state + 1 < states_.size() ? states_[state + 1].edges_begin : edges_.size());
  const Edge* found = std::lower_bound(begin, end, byte, [](const Edge& e, unsigned char b) { return e.byte < b; });
  return found != end && found->byte == byte ? found->to : 0;
}

std::uint32_t RegistryMatcher::better(std::uint32_t a, std::uint32_t b) const {
  if (a == kNone) return b;
  if (b == kNone) return a;
  const std::size_t length_a = registry_[a].first.size();
  const std::size_t length_b = registry_[b].first.size();
  if (length_a != length_b) return length_a > length_b ? a : b;
  return a > b ? a : b;
}

void RegistryMatcher::build_trie() {
  // Children are first linked in lists, then laid out as sorted edges; the lists are dropped.
  struct Node {
    std::uint32_t first_child = 0;
    std::uint32_t next_sibling = 0;
    unsigned char byte = 0;
  };
  std::vector<Node> nodes(1);
  states_.assign(1, State{});
  for (std::size_t i = 0; i < registry_.size(); ++i) {
    const std::string key = normalize_folder(registry_[i].first);
    if (key.empty()) continue;  // never matches
    std::uint32_t state = 0;
    for (char c : key) {
      const auto byte = static_cast<unsigned char>(c);
      std::uint32_t next = nodes[state].first_child;
      while (next != 0 && nodes[next].byte != byte) next = nodes[next].next_sibling;
      if (next == 0) {
        next = static_cast<std::uint32_t>(nodes.size());
        nodes.push_back(Node{0, nodes[state].first_child, byte});
        nodes[state].first_child = next;
        states_.emplace_back();
      }
      state = next;
    }
    states_[state].own_best = better(states_[state].own_best, static_cast<std::uint32_t>(i));
  }
  edges_.reserve(nodes.size() - 1);
  for (std::size_t state = 0; state < nodes.size(); ++state) {
    states_[state].edges_begin = static_cast<std::uint32_t>(edges_.size());
    for (std::uint32_t c = nodes[state].first_child; c != 0; c = nodes[c].next_sibling) {
      edges_.push_back(Edge{nodes[c].byte, c});
    }
    std::sort(edges_.begin() + states_[state].edges_begin, edges_.end(),
              [](const Edge& a, const Edge& b) { return a.byte < b.byte; });
  }
}

void RegistryMatcher::link_failures() {
  // Breadth first, so that a state's failure target is complete before the state.
  std::vector<std::uint32_t> order;
  order.reserve(states_.size());
  auto edges_end = [&](std::uint32_t state) {
    return state + 1 < states_.size() ? states_[state + 1].edges_begin : static_cast<std::uint32_t>(edges_.size());
  };
  for (std::uint32_t e = states_[0].edges_begin; e < edges_end(0); ++e) order.push_back(edges_[e].to);
  for (std::size_t at = 0; at < order.size(); ++at) {
    const std::uint32_t state = order[at];
    states_[state].suffix_best = better(states_[state].own_best, states_[states_[state].fail].suffix_best);
    for (std::uint32_t e = states_[state].edges_begin; e < edges_end(state); ++e) {
      const auto [byte, c] = edges_[e];
      std::uint32_t f = states_[state].fail;
      std::uint32_t target = child(f, byte);
      while (target == 0 && f != 0) {
        f = states_[f].fail;
        target = child(f, byte);
      }
      states_[c].fail = target;
      order.push_back(c);
    }
  }
}

std::optional<std::size_t> RegistryMatcher::match(std::uint32_t pid, const std::optional<std::string>& cwd,
                                                  std::string_view command_line) const {
  if (auto found = first_by_pid_.find(pid); found != first_by_pid_.end()) return found->second;

  std::uint32_t best = kNone;
  if (cwd) {
    // The keys that fit a folder are the folder itself and every part of it that ends just
    // before a separator: states on the folder's own path from the root.
    const std::string folder = normalize_folder(*cwd);
    std::uint32_t state = 0;
    for (std::size_t end = 1; end <= folder.size(); ++end) {
      state = child(state, static_cast<unsigned char>(folder[end - 1]));
      if (state == 0) break;
      if (end == folder.size() || folder[end] == separator_) best = better(best, states_[state].own_best);
    }
    if (best != kNone) return best;
  }
  // The keys that occur in the command line end at some byte of it: after each byte the state
  // is the longest key prefix that ends there, and its suffix_best covers every key ending there.
  const std::string command = normalize_folder(command_line);
  std::uint32_t state = 0;
  for (char c : command) {
    const auto byte = static_cast<unsigned char>(c);
    std::uint32_t next = child(state, byte);
    while (next == 0 && state != 0) {
      state = states_[state].fail;
      next = child(state, byte);
    }
    state = next;
    best = better(best, states_[state].suffix_best);
  }
  if (best == kNone) return std::nullopt;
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
  ProcessNamer namer;
  return build_process_rows(processes, registry, ports, namer, separator);
}

std::vector<ProcessEntry> build_process_rows(const std::vector<platform::ProcessInfo>& processes,
                                             const RegistryMap& registry, const PortMap& ports, ProcessNamer& namer,
                                             char separator) {
  RegistryMatcher matcher(registry, separator);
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
