#pragma once
// Reading a command's arguments by the dispatcher's rules. The arguments are a JSON object keyed
// by argument name (case-sensitive); keys a command does not take are ignored. Every reader gives
// the value or the rejection text, which names the command and the argument and carries the JSON
// reader's message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/json_read.h"
#include "common/result.h"

namespace corvane {

class CommandArgs {
 public:
  // `args` must outlive this object. Anything but an object counts as no arguments.
  CommandArgs(std::string_view command, const json::Value& args) : command_(command), args_(args) {}

  // Present, and a JSON string.
  Result<std::string> required_text(std::string_view key) const;
  // Absent or null: none; a JSON string: the text; anything else is rejected.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // Absent or null: none; a whole number from 0 to 4294967295 (no fraction, no exponent).
  Result<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;
  // Present, and a whole number from 0 to 18446744073709551615 (no fraction, no exponent).
  Result<std::uint64_t> required_u64(std::string_view key) const;
  // Present, and read whole by `read` (a list reader that throws json::ReadFailure, for example
  // the reader of an array of records); the first element that does not read decides.
  template <class F>
  auto required_value(std::string_view key, F read) const -> Result<decltype(read(std::declval<const json::Value&>()))> {
    const json::Value* v = find(key);
    if (v == nullptr) return make_error(missing_text(key));
    auto value = json::read_value(*v, read);
    if (!value) return make_error(rejected_text(key, value.error()));
    return std::move(value).value();
  }

  // The value of `key` (the last one when the object names it more than once), or nullptr.
  const json::Value* find(std::string_view key) const;

  std::string missing_text(std::string_view key) const;
  std::string rejected_text(std::string_view key, const std::string& message) const;

 private:
  std::string_view command_;
  const json::Value& args_;
};

// The text for a call whose name is not a command.
std::string unknown_command_text(std::string_view name);

}  // namespace corvane
