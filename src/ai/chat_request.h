#pragma once
// The chat-completions request of `run_ai_analysis`: the provider table, the fixed system prompt,
// the user message and the request body, byte for byte. No network here.

#include <string>
#include <string_view>
#include <vector>

#include "ai/analysis.h"
#include "common/result.h"

namespace corvane::ai {

// The fixed system prompt (one line, 467 bytes of UTF-8).
extern const std::string_view kSystemPrompt;

// One provider of the table: the scheme and host the program itself uses, and the fixed path.
struct ProviderEndpoint {
  std::string_view origin;  // "https://host"
  std::string_view path;    // "/v1/chat/completions"
};

// The provider of `id`, compared byte for byte, or "provider desconhecido: " followed by `id`.
Result<ProviderEndpoint> provider_endpoint(const std::string& id);

// True when `api_key` is empty or only Unicode white space ("chave de API vazia"). The trimmed key
// serves only this test; the key itself is sent untrimmed.
bool api_key_is_blank(std::string_view api_key);

// Empty when "Bearer " + `api_key` can stand as a header value; otherwise a short description of
// why not that never quotes the key. ASCII control characters other than the tab, and DEL, could
// end the header line or smuggle further headers, so they never reach the wire; a tab and
// non-ASCII bytes (C1 controls included) are sent unchanged.
std::string api_key_header_fault(std::string_view api_key);

// The user message: {"processos":[…]} with each process's nine keys in byte order of their names.
std::string build_user_message(const std::vector<ProcessSnapshot>& snapshot);

// The request body: {"model":…,"temperature":0.2,"messages":[system, user]}, compact.
std::string build_chat_request(const std::string& model, const std::string& user_message);

// A 64-bit float as the shortest text that reads back to it, always with a fraction or an
// exponent: 0.0, 12.5, 0.10000000149011612, 1e20, 1.5e-7. `d` must be finite.
std::string format_f64(double d);

}  // namespace corvane::ai
