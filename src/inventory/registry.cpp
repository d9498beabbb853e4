#include "inventory/registry.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "inventory/data_file.h"
#include "common/json_read.h"
#include "common/text.h"

namespace corvane {

namespace {

// Serialises this program's own changes of the registry file.
std::mutex registry_lock;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

RegistryEntry read_registry_entry(const json::Value& v) {
  json::RecordFields f(v, "RegistryEntry", {"pid", "port", "cmd", "log", "startedAt"});
  RegistryEntry e;
  e.pid = json::read_u32(f.required(0));
  e.port = json::read_optional(f.get(1), json::read_u16);
  e.cmd = json::read_string(f.required(2));
  e.log = json::read_optional(f.get(3), json::read_string);
  e.started_at = json::read_string(f.required(4));
  return e;
}

// What the parser keeps of the registry: every entry, and of each entry its declared members only
// (undeclared ones are checked and skipped whatever they hold).
json::Keep keep_registry(std::span<json::Value* const> containers, const std::string& key, std::size_t index) {
  if (containers.size() == 1) return json::Keep::whole;
  return json::keep_record_field(*containers[1], key, index, {"pid", "port", "cmd", "log", "startedAt"});
}

// Levels of nesting in the file: the top-level object is level 1, an entry level 2, and containers
// from level 3 on are the values of members that an entry does not declare, and what they hold.
constexpr std::size_t kUndeclaredValueDepth = 3;
// Written pretty, each level indents its lines by two more spaces, so a value nested thousands of
// levels deep would grow with the square of its depth: containers from this level on are written
// compactly, as such values are written by those who nest them so.
constexpr std::size_t kCompactFromDepth = 17;

// The file's text without the member `key`: every other member with its name and value exactly as
// read, in the order read, a name given twice once with its later value at the earlier place,
// pretty printed, containers `compact_depth` levels deep or deeper written compactly. An error
// when it would pass the data files' size limit.
Result<std::string> registry_without(std::string_view text, const std::string& key, std::size_t compact_depth) {
  // The text has been read as the registry already: the size limit is all that can stop this.
  auto members = json::pretty_members(text, kMaxDataFileBytes, key, compact_depth);
  if (!members) return make_error(data_file_too_large_text("dev-registry.json"));
  std::vector<json::PrettyMember*> kept;
  std::unordered_map<std::string_view, std::size_t> index;  // views into `members`
  for (auto& member : members.value()) {
    auto [at, fresh] = index.emplace(member.key, kept.size());
    if (fresh) {
      kept.push_back(&member);
    } else {
      kept[at->second]->text = std::move(member.text);
    }
  }
  if (kept.empty()) return std::string("{}");
  std::vector<std::string> names;
  names.reserve(kept.size());
  std::size_t size = 2;  // "{" and "}"
  for (const auto* member : kept) {
    names.push_back(json::quote(member->key));
    size += 6 + names.back().size() + member->text.size();  // ",\n  " or "\n  ", ": ", and the "\n" before "}"
  }
  if (size > kMaxDataFileBytes) return make_error(data_file_too_large_text("dev-registry.json"));
  std::string out;
  out.reserve(size);
  out += '{';
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += ',';
    out += "\n  ";
    out += names[i];
    out += ": ";
    out += kept[i]->text;
    std::string().swap(kept[i]->text);
  }
  out += "\n}";
  return out;
}

// The registry text after the one byte-order mark the file may begin with. Blank files are told
// apart before the mark is dropped, so a file holding only the mark fails to parse.
std::string_view registry_text(const DataFileText& file) {
  std::string_view text = file.text;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

void report_parse_failure(const std::string& reason) {
  std::string line = "falha ao parsear dev-registry.json: " + reason + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::filesystem::path registry_path(const std::filesystem::path& data_folder) {
  return data_folder / "dev-registry.json";
}

Result<RegistryMap> read_registry_map(std::string_view text) {
  // Each entry is read as soon as the parser completes it; the text is never held as one tree.
  RegistryMap map;
  std::unordered_map<std::string, std::size_t> index;
  auto take = [&](std::span<json::Value* const> containers, const std::string& key, json::Value& value) {
    if (!containers[0]->is_object()) json::fail_type(*containers[0], "a map");
    RegistryEntry entry = read_registry_entry(value);
    auto [at, fresh] = index.try_emplace(key, map.size());
    if (fresh) {
      map.emplace_back(key, std::move(entry));
    } else {
      map[at->second].second = std::move(entry);
    }
  };
  return json::read_text_streamed(
      text, 1, take,
      [&](const json::Value& top) {
        if (!top.is_object()) json::fail_type(top, "a map");
        return std::move(map);
      },
      keep_registry);
}

RegistryMap load_registry(const std::filesystem::path& data_folder) {
  DataFileText file = read_data_file(registry_path(data_folder));
  if (file.empty || file.error) return {};
  auto map = read_registry_map(registry_text(file));
  if (!map) {
    report_parse_failure(map.error());
    return {};
  }
  return std::move(map).value();
}

Status remove_registry_entry(const std::filesystem::path& data_folder, const std::string& key) {
  std::lock_guard<std::mutex> hold(registry_lock);
  const auto path = registry_path(data_folder);
  DataFileText file = read_data_file(path);
  if (file.empty) return ok_status();
  if (file.error) return make_error(*file.error);
  const std::string_view text = registry_text(file);
  auto map = read_registry_map(text);
  if (!map) {
    report_parse_failure(map.error());
    return make_error(map.error());
  }
  const bool present = std::any_of(map.value().begin(), map.value().end(),
                                   [&](const auto& entry) { return entry.first == key; });
  if (!present) return ok_status();
  auto rest = registry_without(text, key, kCompactFromDepth);
  if (!rest) {
    // Pretty printed it would pass the limit (one short number a line takes several times the bytes
    // it took in the file): the values of undeclared members are then written compactly, which
    // keeps the rewrite about as large as the file read.
    rest = registry_without(text, key, kUndeclaredValueDepth);
  }
  if (!rest) return make_error(rest.error());
  return replace_file(path, rest.value());
}

}  // namespace corvane
