#pragma once
// Matching the processes of one scan against the dev-server registry: by pid, by working folder,
// by command line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "inventory/registry.h"
#include "platform/path_separator.h"

namespace corvane {

// What the match looks at of one process.
struct RegistryQuery {
  std::uint32_t pid = 0;
  std::optional<std::string_view> cwd;  // the working folder, when known
  std::string_view command_line;        // the arguments joined with one space
};

// For each query, the index in `registry` of the entry it matches, or nullopt when it matches none:
// first the first entry with the query's pid; else, when the working folder is known, the entries
// whose key is the folder or one above it (folder_matches_key with `separator`); else (no folder,
// or no key fits it) the entries whose key occurs in the command line (command_contains_key).
// Among folder or command-line candidates the longest key (in bytes, as read) wins, and of equally
// long ones the later. A key that is empty after normalisation never matches.
//
// The keys are normalised once each, into tries with failure links (Aho-Corasick automata) in which
// every state knows the best entry among the keys that end there. The registry's keys are split
// into groups of at most `group_key_bytes` bytes (at least one key each), with one automaton per
// group, built, used by every query and dropped before the next: a query costs the length of its
// folder and command line per group, whatever the number and length of the keys, and the memory
// held at once is about nine bytes per key byte of one group.
std::vector<std::optional<std::size_t>> match_registry(const RegistryMap& registry,
                                                       std::span<const RegistryQuery> queries,
                                                       char separator, std::size_t group_key_bytes);
// The same with groups of default_group_key_bytes(registry).
std::vector<std::optional<std::size_t>> match_registry(const RegistryMap& registry,
                                                       std::span<const RegistryQuery> queries,
                                                       char separator = platform::folder_separator());

// A third of the registry's key bytes, and at least 256 KiB: a large registry is matched in about
// three groups, so the automaton of one group holds about three times the keys' bytes.
std::size_t default_group_key_bytes(const RegistryMap& registry);

}  // namespace corvane
