#pragma once
// Typed reading of JSON values into records, with the rejection texts the page and the logs show:
//   invalid type: string "x", expected u32
//   invalid value: integer `-1`, expected u32
//   invalid length 4, expected struct RegistryEntry with 5 elements
//   missing field `cmd`        duplicate field `pid`
//   unknown variant `bun`, expected one of `node`, `python`, `docker`, `ai_agent`
// followed by " at line L column C" when the value was read from text.
//
// Reading functions throw ReadFailure; the entry points read_text() and read_value() catch it and
// turn it into an error text, so no exception leaves the reading code.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace corvane::json {

struct ReadFailure {
  std::string message;
  std::size_t offset = 0;  // end offset of the value at fault in the parsed text
};

[[noreturn]] void fail_at(const Value& v, std::string message);
// "invalid type: <what v is>, expected <expected>".
[[noreturn]] void fail_type(const Value& v, std::string_view expected);
// How the reader names a value in its messages: `string "x"`, "integer `5`", "map", "sequence"...
std::string describe_unexpected(const Value& v);

// Whole numbers only: no fraction, no exponent, within the width.
std::uint16_t read_u16(const Value& v);
std::uint32_t read_u32(const Value& v);
std::uint64_t read_u64(const Value& v);
// Any JSON number (integer or with fraction/exponent) as a double; out of range fails.
double read_f64(const Value& v);
bool read_bool(const Value& v);
std::string read_string(const Value& v);

// Absent (nullptr) or null gives nullopt; anything else goes through `read`.
template <class F>
auto read_optional(const Value* v, F read) -> std::optional<decltype(read(*v))> {
  if (v == nullptr || v->is_null()) return std::nullopt;
  return read(*v);
}

// A JSON array read element by element; the first element that fails decides.
template <class F>
auto read_array(const Value& v, F read) -> std::vector<decltype(read(v))> {
  if (!v.is_array()) fail_type(v, "a sequence");
  std::vector<decltype(read(v))> out;
  out.reserve(v.items().size());
  for (const auto& item : v.items()) out.push_back(read(item));
  return out;
}

// A unit enum value: the text itself, or an object with exactly one key, that text, whose value is
// null. Returns the index of the name in `names`.
std::size_t read_variant(const Value& v, std::initializer_list<std::string_view> names);

// The fields of one record, given as an object (any order, unknown keys skipped, a declared key
// twice rejected) or as an array of exactly fields.size() elements in declaration order.
class RecordFields {
 public:
  RecordFields(const Value& v, std::string_view record_name,
               std::initializer_list<std::string_view> fields);

  // The field's value, or nullptr when it is absent (object form only).
  const Value* get(std::size_t index) const { return values_[index]; }
  // The field's value; "missing field `name`" when absent.
  const Value& required(std::size_t index) const;

 private:
  const Value& record_;
  std::vector<std::string_view> names_;
  std::vector<const Value*> values_;
};

// What a record keeps of its members while it is parsed: a declared member is kept hollow (none of
// the record's fields holds a container, so a container there is a fault whose contents are never
// needed), an undeclared one is skipped whatever its value; in the array form the first
// fields.size() elements are kept hollow and the rest skipped (counted, for the length check).
Keep keep_record_field(const Value& record, const std::string& key, std::size_t index,
                       std::initializer_list<std::string_view> fields);

// `read` applied to the parse result of `text`; failures become "<message> at line L column C".
template <class F>
auto read_parsed(std::string_view text, Result<Value> parsed, F read)
    -> Result<decltype(read(std::declval<const Value&>()))> {
  if (!parsed) return make_error(parsed.error());
  try {
    return read(parsed.value());
  } catch (const ReadFailure& failure) {
    return make_error(failure.message + position_suffix(text, failure.offset));
  }
}

// Parses `text` and reads it with `read`; failures become "<message> at line L column C".
template <class F>
auto read_text(std::string_view text, F read) -> Result<decltype(read(std::declval<const Value&>()))> {
  return read_parsed(text, parse(text), read);
}

// read_text keeping of each member and element what `keep` says.
template <class F>
auto read_text(std::string_view text, const KeepRule& keep, F read)
    -> Result<decltype(read(std::declval<const Value&>()))> {
  return read_parsed(text, parse(text, keep), read);
}

// Parses `text` with parse_streamed, handing each value `depth` levels down to `take`, then reads
// the tree left above that depth with `finish`; a failure of either becomes
// "<message> at line L column C".
template <class F>
auto read_text_streamed(std::string_view text, std::size_t depth, const StreamTake& take, F finish,
                        const KeepRule& keep = nullptr)
    -> Result<decltype(finish(std::declval<const Value&>()))> {
  return read_parsed(text, parse_streamed(text, depth, take, keep), finish);
}

// read_text(text, [](const Value& v) { return read_array(v, read); }) without ever holding the
// whole tree: each element is read as soon as the parser completes it. A top-level value that is
// no array fails at its opening bracket when it has elements, else where it ends. `keep`, when
// given, decides what is kept inside each element (the elements themselves are kept whole).
template <class F>
auto read_array_text(std::string_view text, F read, const KeepRule& keep = nullptr)
    -> Result<std::vector<decltype(read(std::declval<const Value&>()))>> {
  std::vector<decltype(read(std::declval<const Value&>()))> out;
  auto take = [&](std::span<Value* const> containers, const std::string&, Value& element) {
    if (!containers[0]->is_array()) fail_type(*containers[0], "a sequence");
    out.push_back(read(element));
  };
  KeepRule inside;
  if (keep) {
    inside = [&keep](std::span<Value* const> containers, const std::string& key, std::size_t index) {
      return containers.size() == 1 ? Keep::whole : keep(containers, key, index);
    };
  }
  return read_text_streamed(
      text, 1, take,
      [&](const Value& top) {
        if (!top.is_array()) fail_type(top, "a sequence");
        return std::move(out);
      },
      inside);
}

// Reads an already parsed value; failures carry no position.
template <class F>
auto read_value(const Value& v, F read) -> Result<decltype(read(v))> {
  try {
    return read(v);
  } catch (const ReadFailure& failure) {
    return make_error(failure.message);
  }
}

}  // namespace corvane::json
