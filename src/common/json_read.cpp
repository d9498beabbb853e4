/*
 * Turns parsed JSON values into typed results, or throws ReadFailure with a message and the
 * failing value's end offset, which the header's templates turn into " at line L column C".
 * Numbers are read from their exact text, so sign and width checks see the digits as written. The
 * scalar readers, read_variant and RecordFields all build their "invalid type" texts through
 * describe_unexpected and fail_type. keep_record_field lets a parse keep only what RecordFields
 * will look at.
 */
#include "common/json_read.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace corvane::json {

void fail_at(const Value& v, std::string message) { throw ReadFailure{std::move(message), v.end_offset()}; }

namespace {

bool is_integer_text(const std::string& t) {
  return t.find_first_of(".eE") == std::string::npos;
}

}  // namespace

std::string describe_unexpected(const Value& v) {
  switch (v.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
    case Type::number:
      return (is_integer_text(v.text()) ? "integer `" : "floating point `") + v.text() + "`";
    case Type::string:
      return "string " + quote(v.text());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
  }
  return "value";
}

void fail_type(const Value& v, std::string_view expected) {
  fail_at(v, "invalid type: " + describe_unexpected(v) + ", expected " + std::string(expected));
}

namespace {

std::uint64_t read_unsigned(const Value& v, std::uint64_t max, std::string_view expected) {
  // A non-number, or a number holding '.', 'e' or 'E', is a type fault ("invalid type: floating
  // point `1.5`, expected u32"), even when its value is whole, as with "1e3".
  if (!v.is_number() || !is_integer_text(v.text())) fail_type(v, expected);
  const std::string& t = v.text();
  std::uint64_t n = 0;
  if (t.empty() || t[0] == '-') {
    fail_at(v, "invalid value: integer `" + t + "`, expected " + std::string(expected));
  }
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // from_chars refuses values past 64 bits; narrower widths are checked against `max`. For u16,
  // "70000" passes from_chars, then 70000 > 65535 gives "invalid value: integer `70000`, expected
  // u16".
  if (ec != std::errc() || ptr != t.data() + t.size() || n > max) {
    fail_at(v, "invalid value: integer `" + t + "`, expected " + std::string(expected));
  }
  return n;
}

}  // namespace

std::uint16_t read_u16(const Value& v) {
  return static_cast<std::uint16_t>(read_unsigned(v, std::numeric_limits<std::uint16_t>::max(), "u16"));
}
std::uint32_t read_u32(const Value& v) {
  return static_cast<std::uint32_t>(read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32"));
}
std::uint64_t read_u64(const Value& v) {
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

double read_f64(const Value& v) {
  if (!v.is_number()) fail_type(v, "f64");
  const std::string& t = v.text();
  double d = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  // A text beyond the double range, such as "1e400", makes from_chars report out of range, and the
  // isfinite check also refuses any infinite result; both give "number out of range".
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(d)) {
    fail_at(v, "number out of range");
  }
  return d;
}

bool read_bool(const Value& v) {
  if (!v.is_bool()) fail_type(v, "a boolean");
  return v.as_bool();
}

std::string read_string(const Value& v) {
  if (!v.is_string()) fail_type(v, "a string");
  return v.text();
}

std::size_t read_variant(const Value& v, std::initializer_list<std::string_view> names) {
  // Returns the position of `name` in `names`. An unknown name fails at `at` and lists every name
  // in order, as in "unknown variant `x`, expected one of `a`, `b`".
  auto lookup = [&](const std::string& name, const Value& at) -> std::size_t {
    std::size_t i = 0;
    for (auto n : names) {
      if (n == name) return i;
      ++i;
    }
    std::string list;
    for (auto n : names) {
      if (!list.empty()) list += ", ";
      list += "`" + std::string(n) + "`";
    }
    fail_at(at, "unknown variant `" + name + "`, expected one of " + list);
  };
  if (v.is_string()) return lookup(v.text(), v);
  if (v.is_object()) {
    if (v.members().size() != 1) fail_at(v, "invalid type: map, expected a map with a single key");
    const auto& [key, inner] = v.members().front();
    // A member name carries no offset of its own, so an unknown key fails at the enclosing object.
    std::size_t index = lookup(key, v);
    if (!inner.is_null()) fail_type(inner, "unit variant");
    return index;
  }
  fail_type(v, "a variant name");
}

RecordFields::RecordFields(const Value& v, std::string_view record_name,
                           std::initializer_list<std::string_view> fields)
    : record_(v), names_(fields), values_(fields.size(), nullptr) {
  std::string expected = "struct " + std::string(record_name);
  if (v.is_object()) {
    for (const auto& [key, value] : v.members()) {
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] != key) continue;
        if (values_[i] != nullptr) fail_at(value, "duplicate field `" + key + "`");
        values_[i] = &value;
        break;
      }
    }
    return;
  }
  if (v.is_array()) {
    // item_count() includes elements that a keep rule skipped, so surplus elements are still
    // counted. Four elements for five fields give "invalid length 4, expected struct R with 5
    // elements".
    if (v.item_count() != names_.size()) {
      fail_at(v, "invalid length " + std::to_string(v.item_count()) + ", expected " + expected +
                     " with " + std::to_string(names_.size()) +
                     (names_.size() == 1 ? " element" : " elements"));
    }
    for (std::size_t i = 0; i < names_.size(); ++i) values_[i] = &v.items()[i];
    return;
  }
  fail_type(v, expected);
}

const Value& RecordFields::required(std::size_t index) const {
  if (values_[index] == nullptr) fail_at(record_, "missing field `" + std::string(names_[index]) + "`");
  return *values_[index];
}

Keep keep_record_field(const Value& record, const std::string& key, std::size_t index,
                       std::initializer_list<std::string_view> fields) {
  // With fields {a, b} and a three-element array, indexes 0 and 1 are kept hollow and index 2 is
  // skipped but counted, so RecordFields reports invalid length 3.
  if (record.is_array()) return index < fields.size() ? Keep::hollow : Keep::skip;
  for (auto name : fields) {
    if (name == key) return Keep::hollow;
  }
  return Keep::skip;
}

}  // namespace corvane::json
