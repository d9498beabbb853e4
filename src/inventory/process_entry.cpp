/*
 * Classifies processes by executable name through a fixed table of sixteen names, and turns
 * ProcessEntry rows into JSON. Kinds and origins have fixed text names. read_kind relies on its
 * variant list being in enum order, because the index it gets back is cast straight to Kind.
 * write_process_entry pushes sixteen members in struct order, and small helpers turn absent
 * optionals into null. write_process_entries wraps the rows in an array.
 */
#include "inventory/process_entry.h"

#include <array>
#include <utility>

#include "common/json_read.h"

namespace corvane {

namespace {

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    // Only A to Z are folded, so "NODE.EXE" matches "node.exe", while bytes of non-ASCII UTF-8
    // must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Table order is kept by known_process_names, and ProcessNamer looks through folders in that
// order. No name maps to Kind::docker, so classification never yields it.
constexpr std::array<std::pair<std::string_view, Kind>, 16> kKnownNames{{
    {"node", Kind::node},
    {"node.exe", Kind::node},
    {"python", Kind::python},
    {"python3", Kind::python},
    {"python.exe", Kind::python},
    {"python3.exe", Kind::python},
    {"claude", Kind::ai_agent},
    {"claude.exe", Kind::ai_agent},
    {"codex", Kind::ai_agent},
    {"codex.exe", Kind::ai_agent},
    {"aider", Kind::ai_agent},
    {"aider.exe", Kind::ai_agent},
    {"opencode", Kind::ai_agent},
    {"opencode.exe", Kind::ai_agent},
    {"cursor.exe", Kind::ai_agent},
    {"gemini.exe", Kind::ai_agent},
}};

template <class T, class F>
json::Value optional_value(const std::optional<T>& v, F write) {
  // `write` runs only when a value is present.
  return v ? write(*v) : json::Value::null();
}

json::Value optional_text(const std::optional<std::string>& v) {
  return optional_value(v, [](const std::string& s) { return json::Value::string(s); });
}

json::Value optional_unsigned(const std::optional<std::uint64_t>& v) {
  return optional_value(v, [](std::uint64_t n) { return json::Value::unsigned_integer(n); });
}

json::Value optional_unsigned(const std::optional<std::uint32_t>& v) {
  // pid and parent_pid take this overload.
  return optional_value(v, [](std::uint32_t n) { return json::Value::unsigned_integer(n); });
}

// The field writers whose values are not plain texts or integers.
void write_kind_field(json::Value& object, Kind kind) {
  object.push_member("kind", json::Value::string(std::string(kind_name(kind))));
}

void write_origin_field(json::Value& object, EntryOrigin origin) {
  object.push_member("origin", json::Value::string(std::string(origin_name(origin))));
}

void write_ports_field(json::Value& object, const std::vector<std::uint16_t>& ports) {
  json::Value list = json::Value::array();
  for (std::uint16_t port : ports) list.push_item(json::Value::unsigned_integer(port));
  object.push_member("ports", std::move(list));
}

void write_cpu_percent_field(json::Value& object, const std::optional<float>& cpu) {
  object.push_member("cpu_percent", cpu ? json::Value::float32(*cpu) : json::Value::null());
}

}  // namespace

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::node:
      return "node";
    case Kind::python:
      return "python";
    case Kind::docker:
      return "docker";
    case Kind::ai_agent:
      return "ai_agent";
  }
  // Reached only for a value outside the four enumerators, for example one cast from an integer.
  // It falls back to "node".
  return "node";
}

const std::array<std::string_view, 16>& known_process_names() {
  // The function-local static is built on the first call, copying the names in table order, and is
  // shared afterwards.
  static const std::array<std::string_view, 16> names = [] {
    std::array<std::string_view, 16> out;
    for (std::size_t i = 0; i < kKnownNames.size(); ++i) out[i] = kKnownNames[i].first;
    return out;
  }();
  return names;
}

Kind read_kind(const json::Value& v) {
  // The index returned by read_variant becomes the enumerator directly: "docker" is index 2 and
  // gives Kind::docker.
  return static_cast<Kind>(json::read_variant(v, {"node", "python", "docker", "ai_agent"}));
}

std::optional<Kind> classify_process_name(std::string_view name) {
  for (const auto& [known, kind] : kKnownNames) {
    // This is a linear scan, and the first table entry that matches wins.
    if (equals_ascii_case_insensitive(name, known)) return kind;
  }
  return std::nullopt;
}

std::string_view origin_name(EntryOrigin origin) {
  // Any value other than registered is written as "untracked".
  return origin == EntryOrigin::registered ? "registered" : "untracked";
}

json::Value write_process_entry(const ProcessEntry& e) {
  json::Value o = json::Value::object();
  // The order of these pushes is the key order of the JSON object.
  o.push_member("id", json::Value::string(e.id));
  write_kind_field(o, e.kind);
  write_origin_field(o, e.origin);
  o.push_member("pid", optional_unsigned(e.pid));
  o.push_member("container_id", optional_text(e.container_id));
  o.push_member("name", json::Value::string(e.name));
  o.push_member("folder", optional_text(e.folder));
  o.push_member("command", json::Value::string(e.command));
  write_ports_field(o, e.ports);
  o.push_member("started_at_epoch", optional_unsigned(e.started_at_epoch));
  o.push_member("started_label", optional_text(e.started_label));
  o.push_member("log_path", optional_text(e.log_path));
  o.push_member("registry_key", optional_text(e.registry_key));
  write_cpu_percent_field(o, e.cpu_percent);
  o.push_member("memory_bytes", optional_unsigned(e.memory_bytes));
  o.push_member("parent_pid", optional_unsigned(e.parent_pid));
  return o;
}

json::Value write_process_entries(const std::vector<ProcessEntry>& entries) {
  json::Value list = json::Value::array();
  // Reserving once avoids regrowing the array while rows are appended.
  list.items().reserve(entries.size());
  for (const auto& e : entries) list.push_item(write_process_entry(e));
  return list;
}

}  // namespace corvane
