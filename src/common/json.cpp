#include "common/json.h"

#include "common/json_read.h"
#include "common/text.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

namespace corvane::json {

Value Value::boolean(bool b) {
  Value v;
  v.type_ = Type::boolean;
  v.boolean_ = b;
  return v;
}

Value Value::number_text(std::string text) {
  Value v;
  v.type_ = Type::number;
  v.text_ = std::move(text);
  return v;
}

Value Value::unsigned_integer(std::uint64_t n) { return number_text(std::to_string(n)); }
Value Value::signed_integer(std::int64_t n) { return number_text(std::to_string(n)); }

Value Value::float32(float f) {
  if (!std::isfinite(f)) return Value();
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  (void)ec;
  return number_text(std::string(buf, end));
}

Value Value::string(std::string s) {
  Value v;
  v.type_ = Type::string;
  v.text_ = std::move(s);
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.type_ = Type::array;
  v.items_ = std::move(items);
  return v;
}

Value Value::object(std::vector<Member> members) {
  Value v;
  v.type_ = Type::object;
  v.members_ = std::move(members);
  return v;
}

const Value* Value::find(std::string_view name) const {
  for (const auto& [key, value] : members_) {
    if (key == name) return &value;
  }
  return nullptr;
}

Value& Value::push_member(std::string name, Value v) {
  members_.emplace_back(std::move(name), std::move(v));
  return members_.back().second;
}

Value& Value::push_item(Value v) {
  items_.push_back(std::move(v));
  return items_.back();
}

namespace {

constexpr std::size_t kMaxDepth = 128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_number_char(char c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Whether `t` is one JSON number whose value lies beyond a double's range ("1e400", "-1e400", an
// integer of 309 digits or more). Such a number is valid JSON, but nlohmann's parser stops at it.
bool beyond_double(std::string_view t) {
  const std::size_t n = t.size();
  std::size_t i = t.starts_with('-') ? 1 : 0;
  const std::size_t int_begin = i;
  if (i < n && t[i] == '0') {
    ++i;
  } else {
    while (i < n && is_digit(t[i])) ++i;
  }
  const std::size_t int_end = i;
  if (int_end == int_begin) return false;
  std::size_t frac_begin = i;
  std::size_t frac_end = i;
  if (i < n && t[i] == '.') {
    frac_begin = ++i;
    while (i < n && is_digit(t[i])) ++i;
    frac_end = i;
    if (frac_end == frac_begin) return false;
  }
  bool has_exponent = false;
  std::int64_t exponent = 0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    has_exponent = true;
    ++i;
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    const std::size_t exp_begin = i;
    for (; i < n && is_digit(t[i]); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[i] - '0');
    }
    if (i == exp_begin) return false;
    if (negative) exponent = -exponent;
  }
  if (i != n) return false;
  // Without an exponent only a long integer part can pass the largest double (about 1.8e308).
  if (!has_exponent && int_end - int_begin < 309) return false;
  double value = 0;
  if (std::from_chars(t.data(), t.data() + n, value).ec != std::errc::result_out_of_range) return false;
  // Out of range either way: too large when the first significant digit stands above 10^0.
  std::int64_t place = static_cast<std::int64_t>(int_end - int_begin) - 1;
  for (std::size_t k = int_begin; k < frac_end; ++k) {
    if (k == int_end) k = frac_begin;
    if (k >= frac_end) break;
    if (t[k] != '0') return place + exponent > 0;
    --place;
  }
  return false;
}

// What the parser has read of the text: how far it got, whether it is inside a string, and the last
// number it met.
struct InputState {
  std::string_view text;
  std::size_t consumed = 0;       // bytes handed to the parser
  bool in_string = false;
  bool escaped = false;           // the byte before was a backslash inside a string
  bool in_number = false;         // the byte before belongs to a number outside strings
  std::size_t number_begin = 0;   // the last number outside strings: [number_begin, number_end)
  std::size_t number_end = 0;
  std::size_t hidden_end = 0;     // a number beyond a double's range is shown up to here as "0" and blanks
  char shown = 0;

  // The byte the parser sees at `i`; called once per byte, in order.
  const char& show(std::size_t i) {
    consumed = i + 1;
    const char c = text[i];
    shown = c;
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      return shown;
    }
    if (i < hidden_end) {
      shown = ' ';
      return shown;
    }
    const bool number_char = is_number_char(c);
    if (number_char && !in_number && (c == '-' || is_digit(c))) {
      std::size_t end = i;
      while (end < text.size() && is_number_char(text[end])) ++end;
      number_begin = i;
      number_end = end;
      // The parser is shown a zero of the same length instead, and the value keeps the text.
      if (beyond_double(text.substr(i, end - i))) {
        hidden_end = end;
        shown = '0';
      }
    }
    in_number = number_char;
    if (c == '"') in_string = true;
    return shown;
  }
};

// An input iterator over the text for nlohmann's parser, through InputState.
class ShownIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  ShownIterator() = default;
  ShownIterator(std::size_t at, InputState* state) : at_(at), state_(state) {}

  reference operator*() const { return state_->show(at_); }
  ShownIterator& operator++() {
    ++at_;
    return *this;
  }
  ShownIterator operator++(int) {
    auto old = *this;
    ++at_;
    return old;
  }
  bool operator==(const ShownIterator& o) const { return at_ == o.at_; }
  bool operator!=(const ShownIterator& o) const { return at_ != o.at_; }

 private:
  std::size_t at_ = 0;
  InputState* state_ = nullptr;
};

// nlohmann writes "[json.exception.parse_error.101] parse error at line 1, column 2: <detail>"
// (or "[json.exception.out_of_range.406] <detail>"); keep the detail, as valid UTF-8 since it may
// quote the bytes it stopped at.
std::string describe_parse_error(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  if (what.starts_with("parse error")) {
    auto colon = what.find(": ");
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return decode_utf8_lossy(what);
}

// Builds a Value tree from nlohmann's SAX events, asking the keep rule what to keep of each member
// and element, and handing the values at the streamed depth over as they complete.
class Builder {
 public:
  using json = nlohmann::json;

  Builder(const InputState* input, std::size_t stream_depth, const StreamTake* take, const KeepRule* keep)
      : text_(input->text), input_(input), stream_depth_(stream_depth), take_(take), keep_(keep) {}

  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value::boolean(b)); }
  bool number_integer(json::number_integer_t) { return add_number(); }
  bool number_unsigned(json::number_unsigned_t) { return add_number(); }
  bool number_float(json::number_float_t, const std::string&) { return add_number(); }
  bool string(std::string& s) {
    if (skipping()) return take_place();
    return add(Value::string(std::move(s)));
  }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Type::object); }
  bool key(std::string& k) {
    if (skip_depth_ == 0 && !hollow_.back()) pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Type::array); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = describe_parse_error(ex.what()) + position_suffix(text_, position);
    return false;
  }

  Result<Value> result() {
    if (!error_.empty()) return make_error(error_);
    return std::move(root_);
  }

 private:
  std::size_t consumed() const { return input_->consumed; }

  bool fail(const std::string& message) {
    error_ = message + position_suffix(text_, consumed());
    return false;
  }

  // Inside a container whose contents are not kept.
  bool skipping() const { return skip_depth_ > 0 || (!stack_.empty() && hollow_.back()); }

  // Counts a value that is not kept in its container's places.
  bool take_place() {
    if (skip_depth_ == 0 && !stack_.empty()) {
      ++places_.back();
      if (!hollow_.back() && stack_.back()->is_array()) stack_.back()->count_dropped_item();
    }
    return true;
  }

  // What the keep rule says of the value about to be placed.
  Keep decide() {
    if (skipping()) return Keep::skip;
    if (stack_.empty() || keep_ == nullptr || !*keep_) return Keep::whole;
    const std::size_t index = places_.back();
    const std::string& key = stack_.back()->is_object() ? pending_key_ : no_key_;
    return (*keep_)(std::span<Value* const>(stack_.data(), stack_.size()), key, index);
  }

  Value* place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    ++places_.back();
    Value* parent = stack_.back();
    if (take_ != nullptr && stack_.size() == stream_depth_) {
      // Built on its own and handed over when complete, never kept in the tree.
      element_ = std::move(v);
      element_key_ = parent->is_object() ? std::move(pending_key_) : std::string();
      return &element_;
    }
    if (parent->is_object()) return &parent->push_member(std::move(pending_key_), std::move(v));
    return &parent->push_item(std::move(v));
  }

  // Hands the completed streamed value over and drops it.
  bool hand_over() {
    try {
      (*take_)(std::span<Value* const>(stack_.data(), stack_.size()), element_key_, element_);
    } catch (const ReadFailure& failure) {
      error_ = failure.message + position_suffix(text_, failure.offset);
      return false;
    }
    element_ = Value();
    return true;
  }

  bool add(Value v) {
    if (decide() == Keep::skip) return take_place();
    v.set_end_offset(consumed());
    if (place(std::move(v)) == &element_) return hand_over();
    return true;
  }

  bool add_number() {
    if (decide() == Keep::skip) return take_place();
    // The number's own text, also where the parser was shown a zero in its place.
    Value v = Value::number_text(std::string(text_.substr(input_->number_begin, input_->number_end - input_->number_begin)));
    v.set_end_offset(input_->number_end);
    if (place(std::move(v)) == &element_) return hand_over();
    return true;
  }

  bool open(Type type) {
    const Keep keep = decide();
    if (keep == Keep::skip) {
      take_place();
      ++skip_depth_;  // its contents are checked by the parser, never built: any depth, any size
      return true;
    }
    if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded");
    Value container = type == Type::object ? Value::object() : Value::array();
    container.set_end_offset(consumed());
    stack_.push_back(place(std::move(container)));
    hollow_.push_back(keep == Keep::hollow);
    places_.push_back(0);
    return true;
  }

  bool close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    Value* closed = stack_.back();
    closed->set_end_offset(consumed());
    stack_.pop_back();
    hollow_.pop_back();
    places_.pop_back();
    if (closed == &element_) return hand_over();
    return true;
  }

  std::string_view text_;
  const InputState* input_;
  std::size_t stream_depth_;
  const StreamTake* take_;
  const KeepRule* keep_;
  Value element_;  // the streamed value being built
  std::string element_key_;
  Value root_;
  std::vector<Value*> stack_;
  std::vector<bool> hollow_{false};     // per open container (and a sentinel below the top value)
  std::vector<std::size_t> places_;     // per open container: its members or elements so far
  std::size_t skip_depth_ = 0;          // open containers inside a value that is not kept
  std::string pending_key_;
  const std::string no_key_;
  std::string error_;
};

// Writes the members of a top-level object as write_pretty would write them, straight from
// nlohmann's SAX events, so that no value is ever built and no nesting is too deep.
class PrettyMemberWriter {
 public:
  using json = nlohmann::json;

  PrettyMemberWriter(const InputState* input, std::size_t max_bytes, std::optional<std::string_view> drop,
                     std::size_t compact_depth)
      : input_(input), max_bytes_(max_bytes), compact_depth_(compact_depth), drop_(drop) {}

  bool null() { return scalar("null"); }
  bool boolean(bool b) { return scalar(b ? "true" : "false"); }
  bool number_integer(json::number_integer_t) { return number(); }
  bool number_unsigned(json::number_unsigned_t) { return number(); }
  bool number_float(json::number_float_t, const std::string&) { return number(); }
  bool string(std::string& s) { return scalar(quote(s)); }
  bool binary(json::binary_t&) { return stop("binary values are not JSON"); }

  bool start_object(std::size_t) { return open('{'); }
  bool end_object() { return close('}'); }
  bool start_array(std::size_t) { return open('['); }
  bool end_array() { return close(']'); }

  bool key(std::string& k) {
    if (empty_.size() == 1) {
      dropping_ = drop_ && k == *drop_;
      if (!dropping_) members_.push_back(PrettyMember{std::move(k), std::string()});
      return true;
    }
    return separate() && grow(quote(k) + (compact() ? ":" : ": "));
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    return stop(describe_parse_error(ex.what()) + position_suffix(input_->text, position));
  }

  Result<std::vector<PrettyMember>> result() {
    if (!error_.empty()) return make_error(error_);
    if (!top_was_object_) return make_error(std::string("the top-level value is no object"));
    return std::move(members_);
  }

 private:
  bool stop(std::string error) {
    error_ = std::move(error);
    return false;
  }

  std::string& out() { return members_.back().text; }

  bool grow(std::string_view text) {
    if (dropping_) return true;
    written_ += text.size();
    if (written_ > max_bytes_) return stop("longer than " + std::to_string(max_bytes_) + " bytes");
    out() += text;
    return true;
  }

  bool newline(std::size_t depth) {
    if (dropping_) return true;
    written_ += 1 + 2 * depth;
    if (written_ > max_bytes_) return stop("longer than " + std::to_string(max_bytes_) + " bytes");
    out() += '\n';
    out().append(2 * depth, ' ');
    return true;
  }

  // Inside a container written compactly.
  bool compact() const { return compact_from_ != 0; }

  // Starts a member or an array element on a line of its own (right after the comma in a compact
  // container); a member's value follows its name.
  bool separate() {
    const bool first = empty_.back();
    empty_.back() = false;
    if (!first && !grow(",")) return false;
    return compact() || newline(empty_.size());
  }

  bool before_value() {
    if (empty_.size() <= 1 || !in_array_.back()) return true;  // top level, or a member's value
    return separate();
  }

  bool scalar(std::string_view text) {
    if (empty_.empty()) return true;  // a scalar at the top: refused below
    return before_value() && grow(text);
  }

  bool number() {
    return scalar(input_->text.substr(input_->number_begin, input_->number_end - input_->number_begin));
  }

  bool open(char bracket) {
    if (empty_.empty()) {
      top_was_object_ = bracket == '{';
      if (!top_was_object_) return stop("the top-level value is no object");
      empty_.push_back(true);
      in_array_.push_back(bracket == '[');
      return true;
    }
    if (!before_value() || !grow(std::string_view(&bracket, 1))) return false;
    empty_.push_back(true);
    in_array_.push_back(bracket == '[');
    if (!compact() && empty_.size() >= compact_depth_) compact_from_ = empty_.size();
    return true;
  }

  bool close(char bracket) {
    const bool empty = empty_.back();
    const std::size_t depth = empty_.size();
    empty_.pop_back();
    in_array_.pop_back();
    if (empty_.empty()) return true;
    if (!empty && !compact() && !newline(empty_.size())) return false;
    if (compact_from_ == depth) compact_from_ = 0;
    return grow(std::string_view(&bracket, 1));
  }

  const InputState* input_;
  std::size_t max_bytes_;
  std::size_t compact_depth_;
  std::size_t compact_from_ = 0;  // the depth of the outermost open container written compactly; 0: none
  std::size_t written_ = 0;
  std::vector<bool> empty_;     // per open container: nothing written in it yet
  std::vector<bool> in_array_;  // per open container
  bool top_was_object_ = false;
  std::optional<std::string_view> drop_;
  bool dropping_ = false;  // the member being read is dropped
  std::vector<PrettyMember> members_;
  std::string error_;
};

void write_value(std::string& out, const Value& v, int indent, int depth);

void newline(std::string& out, int indent, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent * depth), ' ');
}

void write_value(std::string& out, const Value& v, int indent, int depth) {
  switch (v.type()) {
    case Type::null:
      out += "null";
      return;
    case Type::boolean:
      out += v.as_bool() ? "true" : "false";
      return;
    case Type::number:
      out += v.text();
      return;
    case Type::string:
      out += quote(v.text());
      return;
    case Type::array: {
      if (v.items().empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v.items()) {
        if (!first) out += ',';
        first = false;
        if (indent > 0) newline(out, indent, depth + 1);
        write_value(out, item, indent, depth + 1);
      }
      if (indent > 0) newline(out, indent, depth);
      out += ']';
      return;
    }
    case Type::object: {
      if (v.members().empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, value] : v.members()) {
        if (!first) out += ',';
        first = false;
        if (indent > 0) newline(out, indent, depth + 1);
        out += quote(key);
        out += indent > 0 ? ": " : ":";
        write_value(out, value, indent, depth + 1);
      }
      if (indent > 0) newline(out, indent, depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

namespace {

Result<Value> parse_with(std::string_view text, std::size_t stream_depth, const StreamTake* take,
                         const KeepRule* keep) {
  // nlohmann skips a leading byte-order mark; JSON text has none, so callers that allow one drop
  // it themselves.
  if (text.starts_with("\xEF\xBB\xBF")) return make_error("expected value" + position_suffix(text, 1));
  InputState input;
  input.text = text;
  Builder builder(&input, stream_depth, take, keep);
  ShownIterator first(0, &input);
  ShownIterator last(text.size(), &input);
  nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  auto result = builder.result();
  // The lexer takes a NUL byte for the end of the input, so "{}" NUL "garbage" would read as
  // "{}". No NUL can stand inside valid JSON text: one found after a successful parse follows the
  // value, where only white space may.
  if (result) {
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
      return make_error("syntax error while parsing value - unexpected NUL byte; expected end of input" +
                        position_suffix(text, nul + 1));
    }
  }
  return result;
}

}  // namespace

Result<Value> parse(std::string_view text) { return parse_with(text, 0, nullptr, nullptr); }

Result<Value> parse(std::string_view text, const KeepRule& keep) { return parse_with(text, 0, nullptr, &keep); }

Result<Value> parse_streamed(std::string_view text, std::size_t depth, const StreamTake& take, const KeepRule& keep) {
  return parse_with(text, depth < 1 ? 1 : depth, &take, &keep);
}

Result<std::vector<PrettyMember>> pretty_members(std::string_view text, std::size_t max_bytes,
                                                 std::optional<std::string_view> drop, std::size_t compact_depth) {
  InputState input;
  input.text = text;
  PrettyMemberWriter writer(&input, max_bytes, drop, compact_depth);
  ShownIterator first(0, &input);
  ShownIterator last(text.size(), &input);
  nlohmann::json::sax_parse(first, last, &writer, nlohmann::json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  return writer.result();
}

std::string position_suffix(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

std::string write_compact(const Value& v) {
  std::string out;
  write_value(out, v, 0, 0);
  return out;
}

std::string write_pretty(const Value& v) {
  std::string out;
  write_value(out, v, 2, 0);
  return out;
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_quoted(out, s);
  return out;
}

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += hex[u >> 4];
          out += hex[u & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace corvane::json
