#pragma once
// The provider's answer to the chat-completions request turned into verdicts or one error text:
// the status test, the error answer's text, the model's JSON inside the first choice (code fences
// removed) and the mapping of its verdict words. No network here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/analysis.h"
#include "common/result.h"

namespace corvane::ai {

// One item of the model's JSON, as the model wrote it.
struct RawVerdictItem {
  std::uint32_t pid = 0;
  std::string verdict;
  std::string reason;
};

// How much of an error answer's text goes into the error: its first 200 characters.
inline constexpr std::size_t kErrorTextCharacters = 200;

// The answer as the HTTP client hands it over: status, content type if any, and the body's bytes
// or the client's description of why they could not be read.
struct ProviderAnswer {
  long status = 0;
  std::optional<std::string> content_type;
  Result<std::string> body = std::string();
};

// The result of the command for one answer: verdicts in the model's order or one error text.
Result<std::vector<AiVerdict>> read_ai_reply(const ProviderAnswer& answer);

// The registered reason phrase of an HTTP status ("Unauthorized"), or "<unknown status code>".
std::string_view status_reason_phrase(long status);

// The model's text without white space around it and without code fences at its two ends.
std::string strip_code_fences(std::string_view text);

// The model's items as verdicts: exactly "safe" and "keep" keep their meaning, anything else is
// careful. Same length and order; pid and reason copied unchanged.
std::vector<AiVerdict> map_ai_verdicts(const std::vector<RawVerdictItem>& items);

// The model's JSON ({"itens":[…]}, "items" accepted as the same field, or the array forms) read
// from text; the error text ends with " at line L column C" counted in `text`.
Result<std::vector<RawVerdictItem>> read_raw_verdicts(std::string_view text);

}  // namespace corvane::ai
