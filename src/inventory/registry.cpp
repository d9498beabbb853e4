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
// at the earlier place. Every entry is read, so one bad entry fails the whole registry; the
// values are kept exactly as read for a rewrite.
std::vector<json::Member> read_registry_members(const json::Value& top) {
  if (!top.is_object()) json::fail_type(top, "a map");
  std::vector<json::Member> members;
  std::unordered_map<std::string_view, std::size_t> index;  // views into `top`
  for (const auto& [key, value] : top.members()) {
    (void)read_registry_entry(value);
    auto [at, fresh] = index.emplace(key, members.size());
    if (fresh) {
      members.emplace_back(key, value);
    } else {
      members[at->second].second = value;
    }
  }
  return members;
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
  return json::read_text_streamed(text, 1, take, [&](const json::Value& top) {
    if (!top.is_object()) json::fail_type(top, "a map");
    return std::move(map);
  });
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
  auto read = json::read_text(registry_text(file), read_registry_members);
  if (!read) {
    report_parse_failure(read.error());
    return make_error(read.error());
  }
  auto& members = read.value();
  std::size_t before = members.size();
  std::erase_if(members, [&](const json::Member& m) { return m.first == key; });
  if (members.size() == before) return ok_status();
  return replace_file(path, json::write_pretty(json::Value::object(std::move(members))));
}

}  // namespace corvane
