#include "stores/protected_list.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <numeric>
#include <string_view>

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

// The elements of a vector once each, in the order of their first occurrence. Repeats are found
// through an open-addressing table of places in the vector, so that reading is linear in the file
// and costs a few bytes per element beyond the elements themselves.
template <class T>
class FirstOccurrences {
 public:
  void add(T value) {
    if (2 * (items_.size() + 1) > slots_.size()) grow();
    std::size_t at = home(value);
    for (; slots_[at] != 0; at = (at + 1) & (slots_.size() - 1)) {
      if (items_[slots_[at] - 1] == value) return;
    }
    items_.push_back(std::move(value));
    slots_[at] = static_cast<std::uint32_t>(items_.size());
  }

  std::vector<T> take() {
    std::vector<std::uint32_t>().swap(slots_);
    return std::move(items_);
  }

 private:
  std::size_t home(const T& value) const {
    return static_cast<std::size_t>((std::hash<T>{}(value) * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
  }

  void grow() {
    slots_.assign(std::max<std::size_t>(16, 2 * slots_.size()), 0);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      std::size_t at = home(items_[i]);
      while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = static_cast<std::uint32_t>(i + 1);
    }
  }

  std::vector<T> items_;
  std::vector<std::uint32_t> slots_;  // place in items_ + 1; 0: free
};

// The two sets as the parser hands their elements over: each element once, in the order of its
// first occurrence.
class ProtectedSets {
 public:
  void add_folder(std::string folder) { folders_.add(std::move(folder)); }
  void add_pid(std::uint32_t pid) { pids_.add(pid); }
  ProtectedList take() { return ProtectedList{folders_.take(), pids_.take()}; }

 private:
  FirstOccurrences<std::string> folders_;
  FirstOccurrences<std::uint32_t> pids_;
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

// Reads the two sets of `text` into `sets` (add_folder, add_pid), then returns sets.take(). The
// elements of the sets are read as the parser completes them, two levels down; only the structure
// above them is kept as a tree.
template <class Sets>
auto read_sets(std::string_view text, Sets& sets) -> Result<decltype(sets.take())> {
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
        return sets.take();
      },
      keep_protected);
}

}  // namespace

// Gathers the prepared form: each folder normalised into one text as the reader hands it over;
// the order by text is made once the file's text is gone.
class ProtectedLookupBuilder {
 public:
  // Room for the folders of a file of `text_bytes` bytes: they take no more than its text, except
  // where lower-casing lengthens a letter. Only what they use of it is ever touched.
  void reserve(std::size_t text_bytes) { lookup_.folders_.reserve(text_bytes); }

  void add_folder(std::string_view folder) {
    append_normalized_folder(lookup_.folders_, folder);
    lookup_.ends_.push_back(static_cast<std::uint32_t>(lookup_.folders_.size()));
  }
  void add_pid(std::uint32_t pid) { lookup_.pids_.push_back(pid); }
  // What the reader returns: the sets stay here until finish().
  Unit take() { return Unit{}; }

  ProtectedLookup finish() {
    lookup_.folders_.shrink_to_fit();
    lookup_.ends_.shrink_to_fit();
    lookup_.order_.resize(lookup_.ends_.size());
    std::iota(lookup_.order_.begin(), lookup_.order_.end(), 0u);
    std::sort(lookup_.order_.begin(), lookup_.order_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return lookup_.folder(a) < lookup_.folder(b); });
    std::sort(lookup_.pids_.begin(), lookup_.pids_.end());
    return std::move(lookup_);
  }

 private:
  ProtectedLookup lookup_;
};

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
  ProtectedSets sets;
  return read_sets(text, sets);
}

Result<ProtectedLookup> read_protected_lookup(std::string text) {
  ProtectedLookupBuilder builder;
  builder.reserve(text.size());
  auto read = read_sets(text, builder);
  std::string().swap(text);  // before the folders are sorted and trimmed to their size
  if (!read) return make_error(read.error());
  return builder.finish();
}

Result<ProtectedLookup> load_protected_lookup(const std::filesystem::path& data_folder) {
  DataFileText file = read_data_file(protected_list_path(data_folder));
  if (file.error) return make_error(*file.error);
  if (file.empty) return ProtectedLookup{};
  return read_protected_lookup(std::move(file.text));
}

ProtectedLookup::ProtectedLookup(const ProtectedList& list) {
  ProtectedLookupBuilder builder;
  for (const auto& folder : list.folders) builder.add_folder(folder);
  for (auto pid : list.pids) builder.add_pid(pid);
  *this = builder.finish();
}

std::string_view ProtectedLookup::folder(std::uint32_t n) const {
  const std::uint32_t begin = n == 0 ? 0 : ends_[n - 1];
  return std::string_view(folders_).substr(begin, ends_[n] - begin);
}

bool ProtectedLookup::has_pid(std::uint32_t pid) const { return std::binary_search(pids_.begin(), pids_.end(), pid); }

bool ProtectedLookup::has_normalized_folder(std::string_view normalized) const {
  auto found = std::lower_bound(order_.begin(), order_.end(), normalized,
                                [&](std::uint32_t n, std::string_view key) { return folder(n) < key; });
  return found != order_.end() && folder(*found) == normalized;
}

json::Value write_protected_list(const ProtectedList& list) {
  std::vector<json::Value> folders;
  folders.reserve(list.folders.size());
  for (const auto& folder : list.folders) folders.push_back(json::Value::string(folder));
  std::vector<json::Value> pids;
  pids.reserve(list.pids.size());
  for (auto pid : list.pids) pids.push_back(json::Value::unsigned_integer(pid));
  // Moved in, not copied as an initializer list would.
  std::vector<json::Member> members;
  members.emplace_back("folders", json::Value::array(std::move(folders)));
  members.emplace_back("pids", json::Value::array(std::move(pids)));
  return json::Value::object(std::move(members));
}

std::string write_protected_file(const ProtectedList& list) {
  // write_pretty of write_protected_list, written straight from the sets.
  std::size_t size = 40;
  for (const auto& folder : list.folders) size += folder.size() + 8;
  size += list.pids.size() * 16;
  std::string out;
  out.reserve(size);
  auto write_set = [&](const auto& set, auto write_element) {
    if (set.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    for (std::size_t i = 0; i < set.size(); ++i) {
      out += i == 0 ? "\n    " : ",\n    ";
      write_element(set[i]);
    }
    out += "\n  ]";
  };
  out += "{\n  \"folders\": ";
  write_set(list.folders, [&](const std::string& folder) { json::append_quoted(out, folder); });
  out += ",\n  \"pids\": ";
  write_set(list.pids, [&](std::uint32_t pid) { out += std::to_string(pid); });
  out += "\n}";
  return out;
}

ProtectedList load_protected(const std::filesystem::path& data_folder) {
  auto list = load_protected_strict(data_folder);
  return list ? std::move(list.value()) : ProtectedList{};
}

bool is_protected(const ProtectedLookup& list, const std::optional<std::string>& folder,
                  std::optional<std::uint32_t> pid) {
  if (pid && list.has_pid(*pid)) return true;
  return folder && list.has_normalized_folder(normalize_folder(*folder));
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
                              [&](const std::string& stored) { return normalized_folder_equals(stored, key); });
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
