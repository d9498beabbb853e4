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

// An input iterator over the text that records how many bytes the parser has consumed.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* p, const char* base, std::size_t* consumed)
      : p_(p), base_(base), consumed_(consumed) {}

  reference operator*() const {
    *consumed_ = static_cast<std::size_t>(p_ - base_) + 1;
    return *p_;
  }
  CountingIterator& operator++() {
    ++p_;
    return *this;
  }
  CountingIterator operator++(int) {
    auto old = *this;
    ++p_;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
  bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

 private:
  const char* p_ = nullptr;
  const char* base_ = nullptr;
  std::size_t* consumed_ = nullptr;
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

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Builds a Value tree from nlohmann's SAX events.
class Builder {
 public:
  using json = nlohmann::json;

  Builder(std::string_view text, const std::size_t* consumed, std::size_t stream_depth = 0,
          const StreamTake* take = nullptr)
      : text_(text), consumed_(consumed), stream_depth_(stream_depth), take_(take) {}

  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value::boolean(b)); }
  bool number_integer(json::number_integer_t) { return add_number(); }
  bool number_unsigned(json::number_unsigned_t) { return add_number(); }
  bool number_float(json::number_float_t, const std::string&) { return add_number(); }
  bool string(std::string& s) { return add(Value::string(std::move(s))); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Value::object()); }
  bool key(std::string& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array()); }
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
  std::size_t consumed() const { return *consumed_; }

  bool fail(const std::string& message) {
    error_ = message + position_suffix(text_, consumed());
    return false;
  }

  Value* place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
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
    v.set_end_offset(consumed());
    if (place(std::move(v)) == &element_) return hand_over();
    return true;
  }

  bool add_number() {
    // The lexer has read one byte past the number unless the number ends the text.
    std::size_t end = consumed();
    if (end > 0 && end <= text_.size() && !is_number_char(text_[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && is_number_char(text_[begin - 1])) --begin;
    Value v = Value::number_text(std::string(text_.substr(begin, end - begin)));
    v.set_end_offset(end);
    if (place(std::move(v)) == &element_) return hand_over();
    return true;
  }

  bool open(Value container) {
    if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded");
    container.set_end_offset(consumed());
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    Value* closed = stack_.back();
    closed->set_end_offset(consumed());
    stack_.pop_back();
    if (closed == &element_) return hand_over();
    return true;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  std::size_t stream_depth_;
  const StreamTake* take_;
  Value element_;  // the streamed value being built
  std::string element_key_;
  Value root_;
  std::vector<Value*> stack_;
  std::string pending_key_;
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

Result<Value> parse_with(std::string_view text, std::size_t stream_depth, const StreamTake* take) {
  // nlohmann skips a leading byte-order mark; JSON text has none, so callers that allow one drop
  // it themselves.
  if (text.starts_with("\xEF\xBB\xBF")) return make_error("expected value" + position_suffix(text, 1));
  std::size_t consumed = 0;
  Builder builder(text, &consumed, stream_depth, take);
  CountingIterator first(text.data(), text.data(), &consumed);
  CountingIterator last(text.data() + text.size(), text.data(), &consumed);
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

Result<Value> parse(std::string_view text) { return parse_with(text, 0, nullptr); }

Result<Value> parse_streamed(std::string_view text, std::size_t depth, const StreamTake& take) {
  return parse_with(text, depth < 1 ? 1 : depth, &take);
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
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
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
  return out;
}

}  // namespace corvane::json
