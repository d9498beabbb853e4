/*
 * Builds labelled JSON texts for tests of a reader that must skip values no record declares:
 * numbers too large for a double, arrays and objects nested to a given depth, and long arrays and
 * strings. Each builder returns fresh strings and shares no state, and undeclared_value_shapes
 * puts the three kinds into one list.
 */
#include "support/json_shapes.h"

namespace corvane::testing {

std::vector<JsonShape> numbers_beyond_double() {
  return {
      {"exponent_1e400", "1e400"},
      {"negative_exponent_1e400", "-1e400"},
      {"integer_of_309_digits", "2" + std::string(308, '0')},
      {"integer_of_400_digits", "-" + std::string(400, '9')},
      {"fraction_with_exponent", "1.5E+999"},
      {"inside_an_array", "[1, {\"n\": 7e1000}, 2]"},
  };
}

std::vector<JsonShape> deep_values(std::size_t depth) {
  std::string arrays;
  std::string objects;
  // Each level opens a container whose first member is an out-of-range number, so a reader skips
  // that number before it reaches the next level; depth 2 gives "[1e400,[1e400,\"bottom\"]]".
  for (std::size_t i = 0; i < depth; ++i) {
    arrays += "[1e400,";
    objects += "{\"n\":-1e999,\"k\":";
  }
  arrays += "\"bottom\"";
  objects += "null";
  for (std::size_t i = 0; i < depth; ++i) {
    arrays += "]";
    objects += "}";
  }
  return {{"arrays_" + std::to_string(depth) + "_deep", arrays},
          {"objects_" + std::to_string(depth) + "_deep", objects}};
}

std::string array_of_numbers(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    // i % 100 keeps every element to one or two digits, so the text grows in step with count;
    // count 3 gives "[0,1,2]".
    text += std::to_string(i % 100);
  }
  return text + "]";
}

std::vector<JsonShape> large_values(std::size_t count) {
  std::string objects = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) objects += ',';
    objects += "{\"i\":" + std::to_string(i % 10) + "}";
  }
  return {{"array_of_" + std::to_string(count) + "_numbers", array_of_numbers(count)},
          {"array_of_" + std::to_string(count) + "_objects", objects + "]"},
          {"string_of_" + std::to_string(count) + "_bytes", "\"" + std::string(count, 'x') + "\""}};
}

std::vector<JsonShape> undeclared_value_shapes() {
  std::vector<JsonShape> shapes = numbers_beyond_double();
  for (auto& shape : deep_values(1'000)) shapes.push_back(std::move(shape));
  for (auto& shape : large_values(20'000)) shapes.push_back(std::move(shape));
  return shapes;
}

std::string padded_before_last_byte(std::string text, std::size_t padding) {
  // The spaces go before the last byte, so the value's final byte stays last; "[1]" with padding 2
  // becomes "[1  ]", and empty text or zero padding comes back unchanged.
  if (padding > 0 && !text.empty()) text.insert(text.size() - 1, padding, ' ');
  return text;
}

}  // namespace corvane::testing
