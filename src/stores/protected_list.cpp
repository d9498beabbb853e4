#include "stores/protected_list.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "inventory/data_file.h"
#include "common/json_read.h"
#include "inventory/folder_rules.h"

namespace corvane {

namespace {

// Serialises every change of the protected file in this process, from the load to the replacement.
std::mutex& protected_file_lock() {
  static std::mutex lock;
  return lock;
}

// The two sets as the parser hands their elements over: each element once, in the order of its
// first occurrence; repeats are found through hash sets, so reading is linear in the file.
class ProtectedSets {
 public:
  void add_folder(const std::string& folder) {
    if (seen_folders_.contains(folder)) return;
    folders_.push_back(folder);
    seen_folders_.insert(folders_.back());  // deque elements stay where they are
  }
  void add_pid(std::uint32_t pid) {
    if (seen_pids_.insert(pid).second) pids_.push_back(pid);
  }
  ProtectedList take_list() {
    ProtectedList out;
    out.folders.assign(std::make_move_iterator(folders_.begin()), std::make_move_iterator(folders_.end()));
    out.pids = std::move(pids_);
    return out;
  }

 private:
  std::deque<std::string> folders_;
  std::unordered_set<std::string_view> seen_folders_;
  std::vector<std::uint32_t> pids_;
  std::unordered_set<std::uint32_t> seen_pids_;
};

// Which set the array being read belongs to: its place in the array form, or its member name in
// the object form; nullopt for undeclared members (skipped) and for array elements past the second
// (refused by the length check).
std::optional<std::size_t> set_index(const json::Value& top) {
  if (top.is_array()) return top.items().size() <= 2 ? std::optional(top.items().size() - 1) : std::nullopt;
  const std::string& name = top.members().back().first;
  if (name == "folders") return 0;
  if (name == "pids") return 1;
  return std::nullopt;
}

// What the parser keeps: the two sets (undeclared members, and elements past the second of the
// array form, are checked and skipped whatever they hold), and of each element no more than its
// kind when it is a container (no element of either set may be one).
json::Keep keep_protected(std::span<json::Value* const> containers, const std::string& key, std::size_t index) {
  if (containers.size() == 1) {
    if (containers[0]->is_array()) return index < 2 ? json::Keep::whole : json::Keep::skip;
    return key == "folders" || key == "pids" ? json::Keep::whole : json::Keep::skip;
  }
  return json::Keep::hollow;
}

// The structure around the sets, once their elements have been read: an object with `folders`
// and `pids` each at most once, or an array of at most two elements, each set an array.
void check_protected_shape(const json::Value& top) {
  auto check_set = [](const json::Value* set) {
    if (set != nullptr && !set->is_array()) json::fail_type(*set, "a sequence");
  };
  if (top.is_array()) {
    if (top.item_count() > 2) {
      json::fail_at(top, "invalid length " + std::to_string(top.item_count()) +
                             ", expected struct ProtectedList with 2 elements");
    }
    for (const auto& item : top.items()) check_set(&item);
    return;
  }
  if (!top.is_object()) json::fail_type(top, "struct ProtectedList");
  json::RecordFields f(top, "ProtectedList", {"folders", "pids"});
  check_set(f.get(0));
  check_set(f.get(1));
}

}  // namespace

Result<ProtectedList> load_protected_strict(const std::filesystem::path& data_folder) {
  DataFileText file = read_data_file(protected_list_path(data_folder));
  if (file.error) return make_error(*file.error);
  if (file.empty) return ProtectedList{};
  return read_protected_text(file.text);
}

std::filesystem::path protected_list_path(const std::filesystem::path& data_folder) {
  return data_folder / "corvane-protected.json";
}

Result<ProtectedList> read_protected_text(std::string_view text) {
  // The elements of the two sets are read as the parser completes them, two levels down; only the
  // structure above them is kept as a tree.
  ProtectedSets sets;
  auto take = [&](std::span<json::Value* const> containers, const std::string&, json::Value& element) {
    const json::Value& set = *containers[1];
    const auto index = set_index(*containers[0]);
    if (!index) return;
    if (!set.is_array()) json::fail_type(set, "a sequence");
    if (*index == 0) {
      sets.add_folder(json::read_string(element));
    } else {
      sets.add_pid(json::read_u32(element));
    }
  };
  return json::read_text_streamed(
      text, 2, take,
      [&](const json::Value& top) {
        check_protected_shape(top);
        return sets.take_list();
      },
      keep_protected);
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

  const std::string text = write_protected_file(list);
  // A file past the limit would be refused by every later read, and so protect nothing.
  if (text.size() > kMaxDataFileBytes) return make_error(data_file_too_large_text("corvane-protected.json"));
  auto written = replace_file(protected_list_path(data_folder), text);
  if (!written) return make_error(written.error());
  return write_protected_list(list);
}

}  // namespace corvane
