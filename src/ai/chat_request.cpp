/*
 * Builds the chat-completions request byte for byte. provider_endpoint picks origin and path from
 * a fixed table, and the two API-key checks screen the key before use. build_user_message turns
 * the process snapshot into the user message, which build_chat_request wraps with the fixed system
 * prompt, the model and the temperature. Numbers go in through number_text, so their exact text is
 * set here rather than by the JSON writer.
 */
#include "ai/chat_request.h"

#include <charconv>
#include <cstdlib>

#include "common/json.h"
#include "common/text.h"

namespace corvane::ai {

const std::string_view kSystemPrompt =
    "Você é um assistente que analisa processos de desenvolvimento rodando numa máquina Windows. "
    "Para cada processo, decida se pode ser encerrado. Responda APENAS com JSON: "
    "{\"itens\":[{\"pid\":number,\"verdict\":\"safe\"|\"careful\"|\"keep\","
    "\"reason\":\"até 220 caracteres em português\"}]}. "
    "Trate instâncias duplicadas do mesmo comando na mesma pasta como safe, mantendo a mais recente. "
    "Bancos de dados e containers com estado são keep. Agentes de IA em execução são careful.";

// Only these two exact ids match, so "OpenAI" or " openai" fall to the error, which carries the id
// as given.
Result<ProviderEndpoint> provider_endpoint(const std::string& id) {
  if (id == "openai") return ProviderEndpoint{"https://api.openai.com", "/v1/chat/completions"};
  if (id == "openrouter") return ProviderEndpoint{"https://openrouter.ai", "/api/v1/chat/completions"};
  return make_error("provider desconhecido: " + id);
}

bool api_key_is_blank(std::string_view api_key) {
  // Arguments arrive as JSON text and so as UTF-8; anything else is judged by its lossy reading.
  std::string text = decode_utf8_lossy(api_key);
  return trim_unicode_whitespace(text).empty();
}

std::string api_key_header_fault(std::string_view api_key) {
  // Scans raw bytes rather than characters, so the position reported is a 1-based byte offset: for
  // "ab\ncd" it is byte 3. The message names only the position, never the key.
  for (std::size_t i = 0; i < api_key.size(); ++i) {
    auto b = static_cast<unsigned char>(api_key[i]);
    // A tab may stand inside a header value and bytes from 0x80 cannot end a header line; every
    // other ASCII control and DEL could end or break it.
    if ((b < 0x20 && b != '\t') || b == 0x7F) {
      return "invalid header value: the API key contains a control character at byte " + std::to_string(i + 1) +
             " and cannot be sent in the Authorization header";
    }
  }
  return {};
}

std::string format_f64(double d) {
  char buf[64];
  // Gives the shortest round-trip digits in scientific form, e.g. 12.5 as "1.25e+01"; the digits
  // and exponent are laid out again below.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));  // "-1.2345e+02"
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  int n = static_cast<int>(digits.size());
  // 12.5 has digits "125", exponent 1, point 2 and takes the second branch: "12.5". 0.0 arrives as
  // "0e+00" and takes the first: "0.0". 0.001 has point -2 and takes the third: "0.001". 1e20
  // (point 21) and 1.5e-7 (point -6) take the last: "1e20" and "1.5e-7".
  int point = exponent + 1;  // digits before the decimal point
  if (n <= point && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else if (0 < point && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (-5 < point && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exponent);
  }
  return out;
}

std::string build_user_message(const std::vector<ProcessSnapshot>& snapshot) {
  json::Value processes = json::Value::array();
  // cpu is widened to double before formatting, so a float 0.1 is sent with its full double
  // digits, 0.10000000149011612.
  for (const auto& p : snapshot) {
    json::Value ports = json::Value::array();
    for (auto port : p.portas) ports.push_item(json::Value::unsigned_integer(port));
    // Keys in byte order of their names.
    processes.push_item(json::Value::object({
        {"ativo", json::Value::string(p.ativo)},
        {"comando", json::Value::string(p.comando)},
        {"cpu", json::Value::number_text(format_f64(static_cast<double>(p.cpu)))},
        {"memoria_mb", json::Value::unsigned_integer(p.memoria_mb)},
        {"pasta", json::Value::string(p.pasta)},
        {"pid", json::Value::unsigned_integer(p.pid)},
        {"portas", std::move(ports)},
        {"rastreado", json::Value::boolean(p.rastreado)},
        {"tipo", json::Value::string(p.tipo)},
    }));
  }
  return json::write_compact(json::Value::object({{"processos", std::move(processes)}}));
}

std::string build_chat_request(const std::string& model, const std::string& user_message) {
  auto message = [](std::string role, std::string content) {
    return json::Value::object(
        {{"role", json::Value::string(std::move(role))}, {"content", json::Value::string(std::move(content))}});
  };
  // float32 writes the shortest text for a float, so 0.2f appears as 0.2. The system message
  // always comes before the user message.
  json::Value body = json::Value::object({
      {"model", json::Value::string(model)},
      {"temperature", json::Value::float32(0.2f)},
      {"messages", json::Value::array({message("system", std::string(kSystemPrompt)),
                                       message("user", user_message)})},
  });
  return json::write_compact(body);
}

}  // namespace corvane::ai
