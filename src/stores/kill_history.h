#pragma once
// The kill history: one record per successful kill, kept in "corvane-kill-history.json" in the
// data folder as a JSON array, oldest first, at most 500 records. Nothing is cached in memory:
// every call reads the file afresh, and every append rewrites it whole under the file's lock
// (appends waiting for the lock are written together, in one replacement).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace corvane {

// What a successful kill job records about one stopped target, copied from its KillTarget.
struct KillHistoryEntry {
  std::string command;  // the target's name
  std::optional<std::string> folder;
  std::optional<std::uint32_t> pid;
  std::optional<std::uint64_t> memory_freed_bytes;  // the target's memory_bytes; nothing is measured
};

// One record of the history file: the entry's keys and the time it was appended.
struct StoredEntry {
  KillHistoryEntry entry;
  std::uint64_t timestamp_epoch = 0;  // whole seconds since 1970-01-01 00:00:00 UTC
};

inline constexpr std::size_t kKillHistoryCap = 500;

std::filesystem::path kill_history_path(const std::filesystem::path& data_folder);

// The records in file order (oldest first). Never fails: a missing, unreadable, blank or
// unparsable file gives an empty list, silently.
std::vector<StoredEntry> load_kill_history(const std::filesystem::path& data_folder);

// Appends one record stamped with the current time, keeping the newest 500, and of them as many of
// the newest as the data files' size limit holds (the new record always, unless it alone passes
// the limit: then it is dropped and the file left as it was). Never reports a
// failure: when the existing file cannot be read or parsed the record is dropped and the file left
// untouched; when the file cannot be written the record is lost. The data folder is never created.
// Returns once the record is in the file (or dropped). Appends from several threads that wait for
// the file at the same time are written together in one replacement, in the order they arrived.
void append_kill_history(const std::filesystem::path& data_folder, const KillHistoryEntry& entry);
// The same with a given time stamp.
void append_kill_history_at(const std::filesystem::path& data_folder, const KillHistoryEntry& entry,
                            std::uint64_t timestamp_epoch);

// Whole seconds since 1970 of `t`, the fraction dropped; 0 for a time before 1970.
std::uint64_t epoch_seconds(std::chrono::system_clock::time_point t);

// The body of get_kill_history: the records newest first, as a JSON array. Never fails.
json::Value get_kill_history(const std::filesystem::path& data_folder);

// Readers (throw json::ReadFailure; use through json::read_value / read_text). A record must be a
// JSON object: keys in any order, undeclared keys ignored, optional keys absent or null; a
// declared key twice, a missing `command` or `timestamp_epoch` or a value out of range is a fault.
KillHistoryEntry read_kill_history_entry(const json::Value& v);
StoredEntry read_stored_entry(const json::Value& v);
std::vector<StoredEntry> read_stored_entry_list(const json::Value& v);

// One record as a JSON object with the keys command, folder, pid, memory_freed_bytes,
// timestamp_epoch in that order, absent values as null. json::write_compact gives the reply form.
json::Value write_stored_entry(const StoredEntry& record);
// The file form of a whole history: pretty, two-space indentation, no final newline.
std::string write_kill_history_file(const std::vector<StoredEntry>& records);
// How many of the newest records fit in a file form of at most `max_bytes`.
std::size_t newest_that_fit(const std::vector<StoredEntry>& records, std::size_t max_bytes);

}  // namespace corvane
