#pragma once
// The dev-server registry file "dev-registry.json" in the data folder, written by other tools:
// a JSON object from a key (normally a project folder) to one RegistryEntry.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace corvane {

struct RegistryEntry {
  std::uint32_t pid = 0;
  std::optional<std::uint16_t> port;
  std::string cmd;
  std::optional<std::string> log;
  std::string started_at;  // JSON key "startedAt"
};

// Key → entry in the order of the file; a key given twice counts once, with the later entry at
// the earlier one's place.
using RegistryMap = std::vector<std::pair<std::string, RegistryEntry>>;

// The registry file's path inside the data folder.
std::filesystem::path registry_path(const std::filesystem::path& data_folder);

// The registry of `data_folder`. Never fails: a missing, unreadable, non-UTF-8 or blank file is
// an empty map, silently; a file that does not read as the registry is an empty map after the
// line "falha ao parsear dev-registry.json: <reason>" on the standard error stream. One byte-order
// mark at the start is skipped.
RegistryMap load_registry(const std::filesystem::path& data_folder);

// Removes the member named `key` (exact text) from the registry file and writes every other
// member back exactly as read (names, values, unknown members, number texts, order), pretty
// printed, without a byte-order mark or a final line end; the file is replaced whole. Containers
// nested 17 levels deep or deeper (the top-level object is level 1) are written compactly, and where
// the text would still pass the data files' size limit, so are the values of members that entries
// do not declare, each on the line of its name. Held under
// the registry file's lock (one per process) from the read to the replacement. A missing file,
// a blank file or an absent key is success with nothing written; a file that cannot be read, is
// not UTF-8 or does not read as the registry is an error text with nothing written.
Status remove_registry_entry(const std::filesystem::path& data_folder, const std::string& key);

// Reads the registry text (byte-order mark already dropped) into the map; the error text is the
// reader's description with " at line L column C".
Result<RegistryMap> read_registry_map(std::string_view text);

}  // namespace corvane
