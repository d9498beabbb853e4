#pragma once
// JSON values as read from text: members keep their order (duplicates included), numbers keep
// their exact text, and every value remembers where it ended in the input so that readers can
// report " at line L column C". Parsing is done by nlohmann's SAX parser; writing keeps the
// number text exactly as read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace corvane::json {

enum class Type { null, boolean, number, string, array, object };

class Value;
using Member = std::pair<std::string, Value>;

class Value {
 public:
  Value() = default;  // null

  static Value null() { return Value(); }
  static Value boolean(bool b);
  // A number given by its JSON text (for example "42", "-1", "1.5e3"); the text is written back
  // unchanged. The caller promises that the text is a valid JSON number.
  static Value number_text(std::string text);
  static Value unsigned_integer(std::uint64_t n);
  static Value signed_integer(std::int64_t n);
  // The shortest decimal text that reads back as the same 32-bit float; null when not finite.
  static Value float32(float f);
  static Value string(std::string s);
  static Value array(std::vector<Value> items = {});
  static Value object(std::vector<Member> members = {});

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::null; }
  bool is_string() const { return type_ == Type::string; }
  bool is_array() const { return type_ == Type::array; }
  bool is_object() const { return type_ == Type::object; }
  bool is_number() const { return type_ == Type::number; }
  bool is_bool() const { return type_ == Type::boolean; }

  bool as_bool() const { return boolean_; }
  // The string's value, or a number's exact JSON text.
  const std::string& text() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }

  // The first member with this name, or nullptr.
  const Value* find(std::string_view name) const;
  Value& push_member(std::string name, Value v);
  Value& push_item(Value v);

  // An array's elements in the text: those kept in items() and those the parser checked and dropped.
  std::size_t item_count() const { return items_.size() + dropped_items_; }
  void count_dropped_item() { ++dropped_items_; }

  // Byte offset in the parsed text just past this value (0 for values built in code).
  std::size_t end_offset() const { return end_; }
  void set_end_offset(std::size_t end) { end_ = end; }

 private:
  Type type_ = Type::null;
  bool boolean_ = false;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::size_t dropped_items_ = 0;
  std::size_t end_ = 0;
};

// Parses a whole JSON text; only white space may follow the value. Nesting deeper than 128 levels
// is refused. The error text describes the fault and ends with " at line L column C". A number keeps
// its text, also one beyond the range of a double.
Result<Value> parse(std::string_view text);

// What a parse keeps of one member or element.
enum class Keep {
  whole,   // the value as written
  hollow,  // a scalar as written; a container with its kind and its end but without its contents
  skip,    // nothing: its container does not hold it (an array counts it in item_count())
};
// Whatever is not kept is still checked to be well-formed JSON, at any depth and of any size, but
// nothing of it is built: its numbers are never converted and its nesting counts against no limit.

// Decides what is kept of each member or element: given the open containers, outermost first, down
// to the value's own container, the member's name ("" for an array element) and the value's place
// in its container, counted from 0 (values not kept counted too). Values inside a hollow or skipped
// container are not asked about.
using KeepRule = std::function<Keep(std::span<Value* const> containers, const std::string& key, std::size_t index)>;

// parse() keeping of each member and element what `keep` says.
Result<Value> parse(std::string_view text, const KeepRule& keep);

// What parse_streamed hands over for each value at its depth: the open containers above the value,
// outermost first, the value's member name ("" for an array element) and the value itself, which
// the callee may move from. It may throw ReadFailure (json_read.h) to end the parse.
using StreamTake = std::function<void(std::span<Value* const> containers, const std::string& key, Value& value)>;

// Parses a whole JSON text as parse() does, except that each value `depth` levels down (1: the
// members or elements of the top-level value; at least 1) is handed to `take` as soon as it is
// complete and then dropped, so a long text is never held as one tree. Returns the tree of the
// values above that depth: containers at `depth` - 1 are left without the handed-over values. A
// container's end offset is its opening byte's until it closes. A ReadFailure thrown by `take`
// ends the parse with its message and " at line L column C". `keep`, when given, decides what is
// kept of each member and element, those handed over included (a skipped one is not handed over).
Result<Value> parse_streamed(std::string_view text, std::size_t depth, const StreamTake& take,
                             const KeepRule& keep = nullptr);

// " at line L column C" for a byte offset of `text` (lines and columns count from 1; the column
// counts the bytes of the line up to and including the byte before `offset`).
std::string position_suffix(std::string_view text, std::size_t offset);

// Compact text: no white space at all ({"a":1,"b":[1,2]}).
std::string write_compact(const Value& v);
// Pretty text: two spaces per level, one member or element per line, ": " after a name,
// "{}" and "[]" for empty containers, "\n" line ends, no final line end.
std::string write_pretty(const Value& v);
// One member of a top-level object as pretty_members writes it.
struct PrettyMember {
  std::string key;
  std::string text;  // the value as write_pretty writes it one level down (its inner lines indented by two more)
};
// The members of the top-level object of `text`, in their order (a name given twice stands twice),
// each value written as write_pretty writes it inside that object, without building it: numbers
// keep their text, and neither depth nor size is limited but by `max_bytes`, the most that the
// written texts may hold together. An error when the text does not parse, its top is no object or
// the texts would pass `max_bytes`. Members named `drop` are checked but neither written nor listed.
// A container `compact_depth` levels deep or deeper (the top-level object is level 1, the values of
// its members level 2) is written as write_compact writes it, on the line where it begins.
Result<std::vector<PrettyMember>> pretty_members(std::string_view text, std::size_t max_bytes,
                                                 std::optional<std::string_view> drop = std::nullopt,
                                                 std::size_t compact_depth = SIZE_MAX);

// A JSON string literal with only the quotation mark, the backslash and control characters escaped.
std::string quote(std::string_view s);
// quote(s) appended to `out`.
void append_quoted(std::string& out, std::string_view s);

}  // namespace corvane::json
