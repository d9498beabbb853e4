#pragma once
// The rows of the process list and their JSON form.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace corvane {

// The kind of a row, in this order.
enum class Kind { node, python, docker, ai_agent };

// "node", "python", "docker", "ai_agent".
std::string_view kind_name(Kind kind);

// Reads a kind from its JSON string (or the one-key object form of a unit variant); throws
// json::ReadFailure with "unknown variant `x`, expected one of `node`, `python`, `docker`,
// `ai_agent`" otherwise. For use inside json::read_text / json::read_value.
Kind read_kind(const json::Value& v);

// The kind of a process by its executable's file name: the whole name compared with the sixteen
// known names, ignoring the case of A to Z only; std::nullopt for every other name.
std::optional<Kind> classify_process_name(std::string_view name);

// The sixteen names of the classification table, in table order, as written there (lower case).
const std::array<std::string_view, 16>& known_process_names();

// Where a row comes from: a process matched to a dev-server registry entry, or anything else.
enum class EntryOrigin { registered, untracked };

// "registered", "untracked".
std::string_view origin_name(EntryOrigin origin);

// One row of the process list. The JSON keys are the field names, in this order.
struct ProcessEntry {
  std::string id;                              // "proc-<pid>" or "docker-<container id>"
  Kind kind = Kind::node;
  EntryOrigin origin = EntryOrigin::untracked;
  std::optional<std::uint32_t> pid;            // absent for containers
  std::optional<std::string> container_id;     // absent for processes
  std::string name;                            // executable file name, or the container's names
  std::optional<std::string> folder;
  std::string command;
  std::vector<std::uint16_t> ports;            // never absent; written as [] when empty
  std::optional<std::uint64_t> started_at_epoch;
  std::optional<std::string> started_label;
  std::optional<std::string> log_path;
  std::optional<std::string> registry_key;
  std::optional<float> cpu_percent;            // percent of one logical processor
  std::optional<std::uint64_t> memory_bytes;
  std::optional<std::uint32_t> parent_pid;
};

// One row as a JSON object with the sixteen keys in order; absent values are null, cpu_percent
// is the shortest text that reads back as the same 32-bit float (null when not finite).
json::Value write_process_entry(const ProcessEntry& entry);

// The rows as a JSON array in list order.
json::Value write_process_entries(const std::vector<ProcessEntry>& entries);

}  // namespace corvane
