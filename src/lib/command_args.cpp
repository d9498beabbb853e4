/*
 * Each reader finds the argument's key in the JSON object and passes its value through a json
 * reader, turning a failure into a text that names the command and the argument. The required
 * readers go through required_value, which reports a missing key before reading; the optional
 * readers count an absent or null key as none.
 */
#include "lib/command_args.h"

namespace corvane {

const json::Value* CommandArgs::find(std::string_view key) const {
  // When the arguments are not an object, every key reads as absent.
  if (!args_.is_object()) return nullptr;
  const json::Value* found = nullptr;
  // As in a JSON object read into a map, a key given twice keeps its last value.
  for (const auto& [name, value] : args_.members()) {
    if (name == key) found = &value;
  }
  return found;
}

std::string CommandArgs::missing_text(std::string_view key) const {
  return "comando `" + std::string(command_) + "`: falta o argumento obrigatório `" + std::string(key) + "`";
}

std::string CommandArgs::rejected_text(std::string_view key, const std::string& message) const {
  return "comando `" + std::string(command_) + "`: argumento `" + std::string(key) + "` inválido: " + message;
}

Result<std::string> CommandArgs::required_text(std::string_view key) const {
  return required_value(key, json::read_string);
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  // The lambda ignores its argument and looks the key up itself, so the absent case is decided by
  // read_optional inside read_value.
  auto value = json::read_value(args_, [&](const json::Value&) {
    return json::read_optional(find(key), json::read_string);
  });
  if (!value) return make_error(rejected_text(key, value.error()));
  return std::move(value).value();
}

Result<std::optional<std::uint32_t>> CommandArgs::optional_u32(std::string_view key) const {
  auto value = json::read_value(args_, [&](const json::Value&) {
    return json::read_optional(find(key), json::read_u32);
  });
  if (!value) return make_error(rejected_text(key, value.error()));
  return value.value();
}

Result<std::uint64_t> CommandArgs::required_u64(std::string_view key) const {
  return required_value(key, json::read_u64);
}

std::string unknown_command_text(std::string_view name) {
  return "comando desconhecido: `" + std::string(name) + "`";
}

}  // namespace corvane
