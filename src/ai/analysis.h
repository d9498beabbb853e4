#pragma once
// The AI advisor behind `run_ai_analysis`: one chat-completions request to OpenAI or OpenRouter
// with the page's process snapshot, and the model's answer turned into safe / careful / keep
// verdicts or one error text.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace corvane {

// One process as the page describes it to the advisor. Fields in declaration order, which is also
// the order of the record's nine-element array form.
struct ProcessSnapshot {
  std::uint32_t pid = 0;
  std::string tipo;
  std::string pasta;
  std::string comando;
  std::vector<std::uint16_t> portas;
  float cpu = 0;
  std::uint64_t memoria_mb = 0;
  std::string ativo;
  bool rastreado = false;
};

enum class Verdict { safe, careful, keep };

struct AiVerdict {
  std::uint32_t pid = 0;
  Verdict verdict = Verdict::careful;
  std::string reason;
};

// The `snapshot` argument: a JSON array of ProcessSnapshot, each an object (exact keys, unknown keys
// ignored, every field required) or an array of exactly nine values. Integers are whole numbers
// within their width; `cpu` is any number whose nearest 32-bit float is finite. Throws
// json::ReadFailure naming the record "struct ProcessSnapshot"; use through json::read_value.
std::vector<ProcessSnapshot> read_snapshot_list(const json::Value& v);

// The command body. Blocking: checks the key and the provider, sends one HTTPS request to the
// provider's own host and reads its answer. Gives the verdicts in the model's order, or one error
// text ("chave de API vazia", "provider desconhecido: …", "falha na requisição: …", "HTTP …", …).
// The key never appears in an error text.
Result<std::vector<AiVerdict>> run_ai_analysis(const std::string& provider, const std::string& api_key,
                                               const std::string& model,
                                               const std::vector<ProcessSnapshot>& snapshot);

// The time limit of one request: connecting, the answer's head and its body together.
inline constexpr std::chrono::milliseconds kAiRequestTimeLimit{120'000};

// Where the request goes, for tests: `base_address` ("http://127.0.0.1:PORT", no final slash)
// stands in for the provider's "https://host"; the provider's path is kept.
struct AiRequestTarget {
  std::string base_address;
  std::chrono::milliseconds time_limit = kAiRequestTimeLimit;
};

// As above, but sent to `target` (tests only; the program itself never redirects a request).
Result<std::vector<AiVerdict>> run_ai_analysis(const AiRequestTarget& target, const std::string& provider,
                                               const std::string& api_key, const std::string& model,
                                               const std::vector<ProcessSnapshot>& snapshot);

// "safe", "careful" or "keep".
std::string_view verdict_name(Verdict v);

// The reply: [{"pid":…,"verdict":"…","reason":"…"},…] in the given order.
json::Value write_verdicts(const std::vector<AiVerdict>& verdicts);

}  // namespace corvane
