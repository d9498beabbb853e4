/*
 * Turns a provider's HTTP answer into verdicts or one error text. read_ai_reply checks the status,
 * then reads the body as a chat-completions response through the record readers below and takes
 * the first choice's content. It removes Markdown code fences with strip_code_fences, parses what
 * remains with read_raw_verdicts and maps each item through map_ai_verdicts. A failing status is
 * reported with status_reason_phrase and the start of the decoded body; each later step has its
 * own error prefix.
 */
#include "ai/chat_reply.h"

#include "ai/body_text.h"
#include "common/json.h"
#include "common/json_read.h"
#include "common/text.h"

namespace corvane::ai {

namespace {

using json::RecordFields;
using json::Value;

// The provider's records: only the first choice's text is used, but every choice must read.
std::string read_response_message(const Value& v) {
  // Only the `content` key is read; it must read as a string, so a missing or non-string content
  // in any choice fails the whole body.
  RecordFields f(v, "ChatResponseMessage", {"content"});
  return json::read_string(f.required(0));
}

std::string read_choice(const Value& v) {
  RecordFields f(v, "ChatChoice", {"message"});
  return read_response_message(f.required(0));
}

std::vector<std::string> read_chat_response(const Value& v) {
  RecordFields f(v, "ChatResponse", {"choices"});
  return json::read_array(f.required(0), read_choice);
}

// The pid must be a whole number that fits in 32 bits; `verdict` is kept here as any string and
// judged only in map_ai_verdicts.
RawVerdictItem read_raw_item(const Value& v) {
  RecordFields f(v, "RawVerdictItem", {"pid", "verdict", "reason"});
  RawVerdictItem item;
  item.pid = json::read_u32(f.required(0));
  item.verdict = json::read_string(f.required(1));
  item.reason = json::read_string(f.required(2));
  return item;
}

// RawVerdicts has one field, `itens`, which the model may also call "items"; naming it twice, by
// either name, is a duplicate.
std::vector<RawVerdictItem> read_raw_verdicts_value(const Value& v) {
  // The object form is scanned by hand because RecordFields takes one name per field. Keys other
  // than the two are ignored, and {"itens":[],"items":[]} fails at the second one.
  if (v.is_object()) {
    const Value* items = nullptr;
    for (const auto& [key, value] : v.members()) {
      if (key != "itens" && key != "items") continue;
      if (items != nullptr) json::fail_at(value, "duplicate field `itens`");
      items = &value;
    }
    if (items == nullptr) json::fail_at(v, "missing field `itens`");
    return json::read_array(*items, read_raw_item);
  }
  RecordFields f(v, "RawVerdicts", {"itens"});  // the one-element array form, or the type error
  return json::read_array(f.required(0), read_raw_item);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The description of a success body that is not a ChatResponse; the reader's detail is not shown.
constexpr std::string_view kUndecodableBody = "error decoding response body";

// Example: status 429 with body "slow down" gives "HTTP 429 Too Many Requests", a separator, and
// at most kErrorTextCharacters characters of the body decoded by its charset.
std::string http_error_text(const ProviderAnswer& answer) {
  // A body that could not be read counts as empty.
  std::string text = answer.body.ok() ? decode_body_text(answer.body.value(), answer.content_type) : "";
  return "HTTP " + std::to_string(answer.status) + " " + std::string(status_reason_phrase(answer.status)) +
         " \xE2\x80\x94 " + first_characters(text, kErrorTextCharacters);
}

}  // namespace

// A code not listed, such as 299 or a negative value, yields "<unknown status code>", so the error
// text always has a phrase.
std::string_view status_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// Example: "```json\n[1]\n```" loses the tagged opening, then the closing fence, and the final
// trim leaves "[1]". The tagged form is removed before the bare one, because the other order would
// leave "json" in front of the JSON. Fences inside the text are left alone.
std::string strip_code_fences(std::string_view text) {
  constexpr std::string_view fence = "```";
  constexpr std::string_view tagged = "```json";
  std::string_view s = trim_unicode_whitespace(text);
  while (s.starts_with(tagged)) s.remove_prefix(tagged.size());
  while (s.starts_with(fence)) s.remove_prefix(fence.size());
  while (s.ends_with(fence)) s.remove_suffix(fence.size());
  return std::string(trim_unicode_whitespace(s));
}

std::vector<AiVerdict> map_ai_verdicts(const std::vector<RawVerdictItem>& items) {
  std::vector<AiVerdict> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    // Only the exact, case-sensitive strings "safe" and "keep" are recognised; any other value,
    // "Safe" or empty included, becomes careful. Order and duplicate pids are kept as given.
    Verdict verdict = item.verdict == "safe" ? Verdict::safe : item.verdict == "keep" ? Verdict::keep : Verdict::careful;
    out.push_back(AiVerdict{item.pid, verdict, item.reason});
  }
  return out;
}

// On success gives the items in the model's order; on failure the reader's text, which
// read_ai_reply puts after its own prefix.
Result<std::vector<RawVerdictItem>> read_raw_verdicts(std::string_view text) {
  // The JSON parser would skip a byte-order mark; the model's JSON must not begin with one.
  if (text.starts_with(kByteOrderMark)) {
    return make_error("expected value, found a byte-order mark" + json::position_suffix(text, 1));
  }
  return json::read_text(text, read_raw_verdicts_value);
}

Result<std::vector<AiVerdict>> read_ai_reply(const ProviderAnswer& answer) {
  // Any status outside 200 to 299 is an error even when the body holds valid JSON, so a redirect
  // status is an error too.
  if (answer.status < 200 || answer.status > 299) return make_error(http_error_text(answer));
  if (!answer.body.ok()) return make_error("resposta inesperada do provider: " + answer.body.error());

  const std::string& body = answer.body.value();
  // A body starting with a byte-order mark takes the same path as a body that does not parse, so
  // both give the same fixed text.
  auto choices = body.starts_with(kByteOrderMark)
                     ? Result<std::vector<std::string>>(make_error(std::string(kUndecodableBody)))
                     : json::read_text(body, read_chat_response);
  if (!choices.ok()) return make_error("resposta inesperada do provider: " + std::string(kUndecodableBody));
  if (choices.value().empty()) return make_error("resposta sem choices");

  // Only the first choice is used, and its content is parsed only after its fences are removed.
  std::string cleaned = strip_code_fences(choices.value().front());
  auto items = read_raw_verdicts(cleaned);
  if (!items.ok()) return make_error("JSON inválido do modelo: " + items.error());

  auto verdicts = map_ai_verdicts(items.value());
  // An empty items array reads without error but leaves nothing to act on, so it is reported as an
  // error here.
  if (verdicts.empty()) return make_error("resposta sem itens reconhecíveis");
  return verdicts;
}

}  // namespace corvane::ai
