#include "ai/analysis.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "ai/chat_reply.h"
#include "ai/chat_request.h"
#include "ai/http_post.h"
#include "common/json_read.h"

namespace corvane {

namespace {

using json::Value;

// Any JSON number as its nearest 32-bit float. A number beyond the float's range would become
// infinity, which has no JSON form in the user message, so it is refused here.
float read_f32(const Value& v) {
  if (!v.is_number()) json::fail_type(v, "f32");
  double wide = json::read_f64(v);  // refuses numbers beyond the 64-bit range
  const std::string& t = v.text();
  float f = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), f);
  if (ec == std::errc::result_out_of_range) {
    if (std::fabs(wide) > 1) {
      json::fail_at(v, "invalid value: " + json::describe_unexpected(v) + ", expected a finite f32");
    }
    f = static_cast<float>(wide);  // below the smallest float: zero or a subnormal, sign kept
  } else if (ec != std::errc() || ptr != t.data() + t.size()) {
    json::fail_at(v, "number out of range");
  }
  if (!std::isfinite(f)) {
    json::fail_at(v, "invalid value: " + json::describe_unexpected(v) + ", expected a finite f32");
  }
  return f;
}

ProcessSnapshot read_snapshot(const Value& v) {
  json::RecordFields f(v, "ProcessSnapshot",
                       {"pid", "tipo", "pasta", "comando", "portas", "cpu", "memoria_mb", "ativo", "rastreado"});
  ProcessSnapshot s;
  s.pid = json::read_u32(f.required(0));
  s.tipo = json::read_string(f.required(1));
  s.pasta = json::read_string(f.required(2));
  s.comando = json::read_string(f.required(3));
  s.portas = json::read_array(f.required(4), json::read_u16);
  s.cpu = read_f32(f.required(5));
  s.memoria_mb = json::read_u64(f.required(6));
  s.ativo = json::read_string(f.required(7));
  s.rastreado = json::read_bool(f.required(8));
  return s;
}

}  // namespace

std::vector<ProcessSnapshot> read_snapshot_list(const json::Value& v) { return json::read_array(v, read_snapshot); }

Result<std::vector<AiVerdict>> run_ai_analysis(const AiRequestTarget& target, const std::string& provider,
                                               const std::string& api_key, const std::string& model,
                                               const std::vector<ProcessSnapshot>& snapshot) {
  if (ai::api_key_is_blank(api_key)) return make_error("chave de API vazia");
  auto endpoint = ai::provider_endpoint(provider);
  if (!endpoint.ok()) return make_error(endpoint.error());

  std::string body = ai::build_chat_request(model, ai::build_user_message(snapshot));

  // A key that cannot stand in a header fails like any other failed send, before any connection.
  std::string fault = ai::api_key_header_fault(api_key);
  if (!fault.empty()) return make_error("falha na requisição: " + fault);

  ai::JsonPost post;
  post.url = target.base_address + std::string(endpoint.value().path);
  post.bearer_token = api_key;
  post.body = std::move(body);
  post.time_limit = target.time_limit;
  auto answer = ai::post_json(post);
  if (!answer.ok()) return make_error("falha na requisição: " + answer.error());
  return ai::read_ai_reply(answer.value());
}

Result<std::vector<AiVerdict>> run_ai_analysis(const std::string& provider, const std::string& api_key,
                                               const std::string& model,
                                               const std::vector<ProcessSnapshot>& snapshot) {
  // The provider's own host; an unknown provider fails inside with its own text.
  auto endpoint = ai::provider_endpoint(provider);
  AiRequestTarget target{endpoint.ok() ? std::string(endpoint.value().origin) : std::string(), kAiRequestTimeLimit};
  return run_ai_analysis(target, provider, api_key, model, snapshot);
}

std::string_view verdict_name(Verdict v) {
  switch (v) {
    case Verdict::safe: return "safe";
    case Verdict::careful: return "careful";
    case Verdict::keep: return "keep";
  }
  return "careful";
}

json::Value write_verdicts(const std::vector<AiVerdict>& verdicts) {
  json::Value out = json::Value::array();
  for (const auto& v : verdicts) {
    out.push_item(json::Value::object({
        {"pid", json::Value::unsigned_integer(v.pid)},
        {"verdict", json::Value::string(std::string(verdict_name(v.verdict)))},
        {"reason", json::Value::string(v.reason)},
    }));
  }
  return out;
}

}  // namespace corvane
