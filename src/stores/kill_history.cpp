#include "stores/kill_history.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "inventory/data_file.h"
#include "common/json_read.h"

namespace corvane {

namespace {

// One append waiting for its record to reach the file.
struct PendingAppend {
  const std::filesystem::path* data_folder;
  StoredEntry record;
  bool done = false;
};

// Serialises every change of the history file in this process, from the re-read to the
// replacement. Appends that arrive while a replacement is being written wait in `pending`; the
// next writer takes every waiting append of its file and writes them together, in the order they
// arrived, in one replacement. So a burst of kills costs a few file replacements instead of one
// each, every record still lands, and each replacement is whole.
struct HistoryWriter {
  std::mutex lock;
  std::condition_variable written;
  std::deque<PendingAppend*> pending;
  bool writing = false;
};

HistoryWriter& history_writer() {
  static HistoryWriter writer;
  return writer;
}

// Field positions, shared by the entry's four keys and the record's five.
enum Field : std::size_t { command, folder, pid, memory_freed_bytes, timestamp_epoch };

KillHistoryEntry entry_from_fields(const json::RecordFields& f) {
  KillHistoryEntry out;
  out.command = json::read_string(f.required(command));
  out.folder = json::read_optional(f.get(folder), json::read_string);
  out.pid = json::read_optional(f.get(pid), json::read_u32);
  out.memory_freed_bytes = json::read_optional(f.get(memory_freed_bytes), json::read_u64);
  return out;
}

// How reading the file under the append's rules ended.
struct HistoryRead {
  bool ok = true;  // false: the file exists but cannot be read or parsed
  std::vector<StoredEntry> records;
};

// What the parser keeps of a record: its declared keys (undeclared ones are checked and skipped
// whatever they hold); nothing of a record that is no object, which is refused as it stands.
json::Keep keep_record(std::span<json::Value* const> containers, const std::string& key, std::size_t index) {
  if (!containers[1]->is_object()) return json::Keep::skip;
  return json::keep_record_field(*containers[1], key, index,
                                 {"command", "folder", "pid", "memory_freed_bytes", "timestamp_epoch"});
}

HistoryRead read_history_file(const std::filesystem::path& path) {
  DataFileText file = read_data_file(path);
  if (file.error) return {false, {}};
  if (file.empty) return {true, {}};
  auto records = json::read_array_text(file.text, read_stored_entry, keep_record);
  if (!records) return {false, {}};
  return {true, std::move(records.value())};
}

template <class T, class F>
json::Value optional_value(const std::optional<T>& v, F make) {
  return v ? make(*v) : json::Value::null();
}

}  // namespace

std::filesystem::path kill_history_path(const std::filesystem::path& data_folder) {
  return data_folder / "corvane-kill-history.json";
}

KillHistoryEntry read_kill_history_entry(const json::Value& v) {
  if (!v.is_object()) json::fail_type(v, "struct KillHistoryEntry");
  json::RecordFields f(v, "KillHistoryEntry", {"command", "folder", "pid", "memory_freed_bytes"});
  return entry_from_fields(f);
}

StoredEntry read_stored_entry(const json::Value& v) {
  // Records are read as objects only; the array form other records accept is a fault here.
  if (!v.is_object()) json::fail_type(v, "struct StoredEntry");
  json::RecordFields f(v, "StoredEntry",
                       {"command", "folder", "pid", "memory_freed_bytes", "timestamp_epoch"});
  StoredEntry out;
  out.entry = entry_from_fields(f);
  out.timestamp_epoch = json::read_u64(f.required(timestamp_epoch));
  return out;
}

std::vector<StoredEntry> read_stored_entry_list(const json::Value& v) {
  return json::read_array(v, read_stored_entry);
}

json::Value write_stored_entry(const StoredEntry& record) {
  const KillHistoryEntry& e = record.entry;
  return json::Value::object({
      {"command", json::Value::string(e.command)},
      {"folder", optional_value(e.folder, [](const std::string& s) { return json::Value::string(s); })},
      {"pid", optional_value(e.pid, [](std::uint32_t n) { return json::Value::unsigned_integer(n); })},
      {"memory_freed_bytes",
       optional_value(e.memory_freed_bytes, [](std::uint64_t n) { return json::Value::unsigned_integer(n); })},
      {"timestamp_epoch", json::Value::unsigned_integer(record.timestamp_epoch)},
  });
}

std::string write_kill_history_file(const std::vector<StoredEntry>& records) {
  json::Value array = json::Value::array();
  for (const auto& r : records) array.push_item(write_stored_entry(r));
  return json::write_pretty(array);
}

std::size_t newest_that_fit(const std::vector<StoredEntry>& records, std::size_t max_bytes) {
  // The file is "[", then each record on lines of its own indented by two (",\n  " or "\n  " before
  // it), then "\n]"; an empty history is "[]".
  std::size_t total = 3;  // "[" and "\n]"
  std::size_t fit = 0;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const json::Value one = json::Value::array({write_stored_entry(*it)});
    // One record in an array: "[\n  <record>\n]", so the record's own share is its size less "[\n]".
    const std::size_t share = json::write_pretty(one).size() - 3 + (fit > 0 ? 1 : 0);
    if (total + share > max_bytes) break;
    total += share;
    ++fit;
  }
  return fit;
}

std::vector<StoredEntry> load_kill_history(const std::filesystem::path& data_folder) {
  return read_history_file(kill_history_path(data_folder)).records;
}

std::uint64_t epoch_seconds(std::chrono::system_clock::time_point t) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

void append_kill_history(const std::filesystem::path& data_folder, const KillHistoryEntry& entry) {
  append_kill_history_at(data_folder, entry, epoch_seconds(std::chrono::system_clock::now()));
}

namespace {

// Re-reads the file and replaces it with its records followed by `batch`, keeping the newest 500.
// A file that exists but does not read is left untouched and the batch dropped; so is a batch whose
// write fails.
void write_batch(const std::filesystem::path& data_folder, const std::vector<PendingAppend*>& batch) noexcept {
  try {
    const auto path = kill_history_path(data_folder);
    HistoryRead current = read_history_file(path);
    if (!current.ok) return;  // never overwrite a file that does not read
    auto& records = current.records;
    for (const PendingAppend* append : batch) records.push_back(append->record);
    if (records.size() > kKillHistoryCap) {
      records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(kKillHistoryCap));
    }
    // A file past the size limit would be refused by every later read, and every later record
    // dropped: the oldest records make room, as with the cap.
    const std::size_t fit = newest_that_fit(records, kMaxDataFileBytes);
    if (fit == 0) return;  // not even the newest record fits: the file stays as it was
    records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(fit));
    (void)replace_file(path, write_kill_history_file(records));  // a failed write loses the records
  } catch (...) {
    // out of memory: the batch is lost, as with a failed write
  }
}

}  // namespace

void append_kill_history_at(const std::filesystem::path& data_folder, const KillHistoryEntry& entry,
                            std::uint64_t timestamp_epoch) {
  HistoryWriter& writer = history_writer();
  PendingAppend own{&data_folder, StoredEntry{entry, timestamp_epoch}};
  std::unique_lock<std::mutex> hold(writer.lock);
  writer.pending.push_back(&own);
  while (!own.done) {
    if (writer.writing) {
      writer.written.wait(hold);
      continue;
    }
    // Take the oldest waiting append and every other one of the same file, in arrival order.
    std::vector<PendingAppend*> batch;
    try {
      batch.reserve(writer.pending.size());
    } catch (...) {
      // out of memory: this record is lost, as with a failed write
      std::erase(writer.pending, &own);
      return;
    }
    const std::filesystem::path* folder = writer.pending.front()->data_folder;
    for (auto it = writer.pending.begin(); it != writer.pending.end();) {
      if (*(*it)->data_folder == *folder) {
        batch.push_back(*it);
        it = writer.pending.erase(it);
      } else {
        ++it;
      }
    }
    writer.writing = true;
    hold.unlock();
    write_batch(*folder, batch);  // the first of the batch waits until it is written: `folder` stays valid
    hold.lock();
    writer.writing = false;
    for (PendingAppend* append : batch) append->done = true;
    writer.written.notify_all();
  }
}

json::Value get_kill_history(const std::filesystem::path& data_folder) {
  auto records = load_kill_history(data_folder);
  json::Value array = json::Value::array();
  for (auto it = records.rbegin(); it != records.rend(); ++it) array.push_item(write_stored_entry(*it));
  return array;
}

}  // namespace corvane
