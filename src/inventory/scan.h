#pragma once
// The process scan behind list_processes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inventory/docker_containers.h"
#include "inventory/listening_ports.h"
#include "inventory/process_entry.h"
#include "inventory/process_name.h"
#include "inventory/registry.h"
#include "platform/path_separator.h"
#include "platform/process_table.h"

namespace corvane {

// One row per running Node.js, Python or AI-agent process (recognised by name, see ProcessNamer),
// in the process table's order, then one row per running Docker container. Reads the registry of
// `data_folder`, the listening ports and two samples of the process table 200 ms apart (CPU is
// measured between them; the first sample reads only the processor times, the second reads
// arguments and folder of the listed processes only), and asks Docker; the listening sockets and
// Docker are read while the pause runs, the sockets are joined to the listed processes after it,
// and the container rows follow the process rows. Blocks at least 200 ms; never fails: an input
// that fails leaves its part of the rows empty. Nothing is kept between calls.
std::vector<ProcessEntry> scan_processes(const std::filesystem::path& data_folder);

// The blocking-pool job of list_processes: one scan.
std::vector<ProcessEntry> list_processes_blocking(const std::filesystem::path& data_folder);

// Matches processes against a registry. The keys are normalised once, when the matcher is built
// for a scan, into one trie with failure links (an Aho-Corasick automaton) in which every state
// knows the best entry among the keys that end there. A process then costs the length of its
// folder and command line, whatever the number and length of the keys; the result is the same as
// testing every key with folder_matches_key and command_contains_key.
class RegistryMatcher {
 public:
  // `registry` must outlive the matcher.
  explicit RegistryMatcher(const RegistryMap& registry, char separator = platform::folder_separator());
  // It refers to `registry` and is built once per scan: it is neither copied nor moved.
  RegistryMatcher(const RegistryMatcher&) = delete;
  RegistryMatcher& operator=(const RegistryMatcher&) = delete;

  // The index in the registry of the entry that `pid` matches: first the first entry with that
  // pid; else, when `cwd` is known, the entries whose key is the folder or one above it; else
  // (no folder, or no key fits it) the entries whose key occurs in the command line. Among
  // folder or command-line candidates the longest key (in bytes, as read) wins, and of equally
  // long ones the later. A key that is empty after normalisation never matches.
  std::optional<std::size_t> match(std::uint32_t pid, const std::optional<std::string>& cwd,
                                   std::string_view command_line) const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  // One trie state: the normalised text from the root (state 0) to it, one byte per level. Its
  // edges are edges_[edges_begin, next state's edges_begin), sorted by byte.
  struct State {
    std::uint32_t edges_begin = 0;
    std::uint32_t fail = 0;             // the longest proper suffix that is also a state
    std::uint32_t own_best = kNone;     // the best entry whose key ends exactly here
    std::uint32_t suffix_best = kNone;  // the best entry whose key ends here or at a suffix
  };
  struct Edge {
    unsigned char byte;
    std::uint32_t to;
  };

  // The child of `state` by `byte`, or 0 (the root is nobody's child).
  std::uint32_t child(std::uint32_t state, unsigned char byte) const;
  // The better of two entry indices (kNone for none): the longer key as read, then the later.
  std::uint32_t better(std::uint32_t a, std::uint32_t b) const;
  // The trie of the registry's normalised keys, each state with the best entry ending there.
  void build_trie();
  void link_failures();

  const RegistryMap& registry_;
  char separator_;
  std::vector<State> states_;
  std::vector<Edge> edges_;
  std::unordered_map<std::uint32_t, std::size_t> first_by_pid_;
};

// The rows of the recognised processes of `processes` (ProcessNamer names them; the file system is
// read only for a process whose own name is not recognised and whose executable is known).
std::vector<ProcessEntry> build_process_rows(const std::vector<platform::ProcessInfo>& processes,
                                             const RegistryMap& registry, const PortMap& ports,
                                             char separator = platform::folder_separator());
// The same with the scan's own namer, which may already know the processes' names.
std::vector<ProcessEntry> build_process_rows(const std::vector<platform::ProcessInfo>& processes,
                                             const RegistryMap& registry, const PortMap& ports, ProcessNamer& namer,
                                             char separator = platform::folder_separator());

// The row of one container.
ProcessEntry container_row(const ContainerInfo& container);

// The arguments joined with one space between each two ("" for none).
std::string join_command_line(const std::vector<std::string>& args);

}  // namespace corvane
