#pragma once
// JSON values that a reader must be able to skip where a record does not declare them: numbers
// beyond the range of a double, nesting far deeper than any record's, and large values.

#include <string>
#include <vector>

namespace corvane::testing {

struct JsonShape {
  std::string label;
  std::string text;  // one JSON value
};

// Numbers beyond a double's range: 1e400, -1e400, integers of 309 and 400 digits, and one inside
// an object inside an array.
std::vector<JsonShape> numbers_beyond_double();
// Arrays and objects nested `depth` levels, each level holding a number beyond a double's range.
std::vector<JsonShape> deep_values(std::size_t depth);
// "[0,1,...,99,0,1,...]": an array of `count` small numbers.
std::string array_of_numbers(std::size_t count);
// Arrays of `count` numbers and of `count` small objects, and a string of `count` bytes.
std::vector<JsonShape> large_values(std::size_t count);
// All three kinds: the numbers, nesting 1,000 levels deep and values of 20,000 elements.
std::vector<JsonShape> undeclared_value_shapes();

// `text` with `padding` spaces put before its last byte: the same JSON value in a file as large as
// a test needs (one past a size limit, made only by the test that writes it).
std::string padded_before_last_byte(std::string text, std::size_t padding);

}  // namespace corvane::testing
