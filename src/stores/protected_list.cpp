#include "stores/protected_list.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "common/files.h"
#include "common/json_read.h"
#include "inventory/folder_rules.h"

namespace corvane {

namespace {

// Serialises every change of the protected file in this process, from the load to the replacement.
std::mutex& protected_file_lock() {
  static std::mutex lock;
  return lock;
}

// Each set keeps its elements once, in the order of their first occurrence; repeats are found
// through a hash set, so reading costs time linear in the array's length.
std::vector<std::string> read_folder_set(const json::Value& v) {
  if (!v.is_array()) json::fail_type(v, "a sequence");
  std::unordered_set<std::string_view> seen;  // views into `v`, which outlives the reading
  std::vector<std::string> out;
  for (const auto& item : v.items()) {
    if (!item.is_string()) json::fail_type(item, "a string");
    if (seen.insert(item.text()).second) out.push_back(item.text());
  }
  return out;
}

std::vector<std::uint32_t> read_pid_set(const json::Value& v) {
  if (!v.is_array()) json::fail_type(v, "a sequence");
  std::unordered_set<std::uint32_t> seen;
  std::vector<std::uint32_t> out;
  for (const auto& item : v.items()) {
    std::uint32_t pid = json::read_u32(item);
    if (seen.insert(pid).second) out.push_back(pid);
  }
  return out;
}

}  // namespace

Result<ProtectedList> load_protected_strict(const std::filesystem::path& data_folder) {
  DataFileText file = read_data_file(protected_list_path(data_folder));
  if (file.error) return make_error(*file.error);
  if (file.empty) return ProtectedList{};
  return json::read_text(file.text, read_protected_list);
}

std::filesystem::path protected_list_path(const std::filesystem::path& data_folder) {
  return data_folder / "corvane-protected.json";
}

ProtectedList read_protected_list(const json::Value& v) {
  ProtectedList out;
  if (v.is_array()) {
    const auto& items = v.items();
    if (items.size() > 2) {
      json::fail_at(v, "invalid length " + std::to_string(items.size()) +
                           ", expected struct ProtectedList with 2 elements");
    }
    if (items.size() > 0) out.folders = read_folder_set(items[0]);
    if (items.size() > 1) out.pids = read_pid_set(items[1]);
    return out;
  }
  if (!v.is_object()) json::fail_type(v, "struct ProtectedList");
  json::RecordFields f(v, "ProtectedList", {"folders", "pids"});
  if (const auto* folders = f.get(0)) out.folders = read_folder_set(*folders);
  if (const auto* pids = f.get(1)) out.pids = read_pid_set(*pids);
  return out;
}

json::Value write_protected_list(const ProtectedList& list) {
  json::Value folders = json::Value::array();
  for (const auto& folder : list.folders) folders.push_item(json::Value::string(folder));
  json::Value pids = json::Value::array();
  for (auto pid : list.pids) pids.push_item(json::Value::unsigned_integer(pid));
  return json::Value::object({{"folders", std::move(folders)}, {"pids", std::move(pids)}});
}

std::string write_protected_file(const ProtectedList& list) {
  return json::write_pretty(write_protected_list(list));
}

ProtectedList load_protected(const std::filesystem::path& data_folder) {
  auto list = load_protected_strict(data_folder);
  return list ? std::move(list.value()) : ProtectedList{};
}

bool is_protected(const ProtectedList& list, const std::optional<std::string>& folder,
                  std::optional<std::uint32_t> pid) {
  if (pid && std::find(list.pids.begin(), list.pids.end(), *pid) != list.pids.end()) return true;
  if (!folder) return false;
  const std::string key = normalize_folder(*folder);
  return std::any_of(list.folders.begin(), list.folders.end(),
                     [&](const std::string& stored) { return normalize_folder(stored) == key; });
}

json::Value get_protected(const std::filesystem::path& data_folder) {
  return write_protected_list(load_protected(data_folder));
}

Result<json::Value> toggle_protected(const std::filesystem::path& data_folder,
                                     std::optional<std::string> folder,
                                     std::optional<std::uint32_t> pid) {
  std::lock_guard<std::mutex> hold(protected_file_lock());
  auto loaded = load_protected_strict(data_folder);
  if (!loaded) return make_error(loaded.error());
  ProtectedList list = std::move(loaded.value());

  if (folder) {
    const std::string key = normalize_folder(*folder);
    auto match = std::find_if(list.folders.begin(), list.folders.end(),
                              [&](const std::string& stored) { return normalize_folder(stored) == key; });
    if (match != list.folders.end()) {
      list.folders.erase(match);
    } else {
      list.folders.push_back(std::move(*folder));
    }
  }
  if (pid) {
    auto match = std::find(list.pids.begin(), list.pids.end(), *pid);
    if (match != list.pids.end()) {
      list.pids.erase(match);
    } else {
      list.pids.push_back(*pid);
    }
  }

  auto written = replace_file(protected_list_path(data_folder), write_protected_file(list));
  if (!written) return make_error(written.error());
  return write_protected_list(list);
}

}  // namespace corvane
