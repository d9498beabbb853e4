#include "inventory/registry.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "common/files.h"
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

// The members of the top-level object with each key once: a later duplicate replaces the value
// at the earlier place. Every entry is read, so one bad entry fails the whole registry. With
// `keep_values` the values are also kept exactly as read, in the same order as the map.
struct ReadRegistry {
  RegistryMap map;
  std::vector<json::Member> members;
};

ReadRegistry read_registry(const json::Value& top, bool keep_values) {
  if (!top.is_object()) json::fail_type(top, "a map");
  ReadRegistry out;
  std::unordered_map<std::string_view, std::size_t> index;
  out.map.reserve(top.members().size());
  for (const auto& [key, value] : top.members()) {
    RegistryEntry entry = read_registry_entry(value);
    auto [at, fresh] = index.emplace(key, out.map.size());
    if (fresh) {
      out.map.emplace_back(key, std::move(entry));
      if (keep_values) out.members.emplace_back(key, value);
    } else {
      out.map[at->second].second = std::move(entry);
      if (keep_values) out.members[at->second].second = value;
    }
  }
  return out;
}

// Reads the registry text (after the one byte-order mark the file may begin with; the parser
// refuses a second one).
Result<ReadRegistry> parse_registry(std::string_view text, bool keep_values) {
  return json::read_text(text, [keep_values](const json::Value& v) { return read_registry(v, keep_values); });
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
  auto read = parse_registry(text, false);
  if (!read) return make_error(read.error());
  return std::move(read.value().map);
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
  auto read = parse_registry(registry_text(file), true);
  if (!read) {
    report_parse_failure(read.error());
    return make_error(read.error());
  }
  auto& members = read.value().members;
  std::size_t before = members.size();
  std::erase_if(members, [&](const json::Member& m) { return m.first == key; });
  if (members.size() == before) return ok_status();
  return replace_file(path, json::write_pretty(json::Value::object(std::move(members))));
}

}  // namespace corvane
