// run_ai_analysis over a real socket: a scripted peer on 127.0.0.1 records the request bytes and
// plays the provider's (or a proxy's) answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ai/analysis.h"
#include "ai/chat_request.h"
#include "ai/http_post.h"
#include "ai/linux/loopback_server.h"
#include "common/json.h"
#include "common/text.h"

namespace corvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using corvane::testing::closed_port;
using corvane::testing::http_reply;
using corvane::testing::LoopbackServer;
using corvane::testing::ServerScript;

// The separator between the status and the body excerpt in error messages: one multi-byte
// character with a space on each side.
const std::string kDash = " \xE2\x80\x94 ";

// The proxy variables libcurl reads, set for one test only and restored afterwards.
class ProxyEnvironment {
 public:
  // Saves each variable, keeping an empty value distinct from an unset one through optional, then
  // unsets it so the test starts with no proxy.
  ProxyEnvironment() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
  }
  // Puts back saved values and unsets the rest, which also removes anything a test added through
  // set().
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  // Writes to the process environment, so it affects every request made until the destructor runs.
  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  // Both spellings of each name are cleared, since either could route the loopback request through
  // a proxy.
  static constexpr const char* kNames[] = {"http_proxy",  "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",   "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Each test gets a fresh ProxyEnvironment, built before the test body runs and torn down after it,
// so tests do not see one another's proxy settings.
class AiHttp : public ::testing::Test {
 protected:
  ProxyEnvironment proxies_;  // no proxy from the machine gets between the client and 127.0.0.1

  // The same snapshot as the golden body in the request tests, except it has one port.
  static std::vector<ProcessSnapshot> snapshot() {
    ProcessSnapshot s;
    s.pid = 4321;
    s.tipo = "node";
    s.pasta = "C:\\dev\\app";
    s.comando = "node server.js";
    s.portas = {3000};
    s.cpu = 0.1f;
    s.memoria_mb = 120;
    s.ativo = "2h";
    s.rastreado = true;
    return {s};
  }

  // Points the request at the scripted peer's base address. The time limit defaults to 20 seconds
  // and the model is fixed, so a case only varies the provider and the key.
  static Result<std::vector<AiVerdict>> run(const LoopbackServer& server, const std::string& provider,
                                            const std::string& key,
                                            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return run_ai_analysis(AiRequestTarget{server.base_address(), limit}, provider, key, "gpt-4o-mini", snapshot());
  }
};

// Wraps the model's text the way a chat-completions answer does: json::quote makes the content a
// JSON string inside choices[0].message.
std::string chat_body(const std::string& content) {
  return R"({"choices":[{"message":{"role":"assistant","content":)" + json::quote(content) + "}}]}";
}

std::string ok_reply(const std::string& content) {
  return http_reply("HTTP/1.1 200 OK", {"Content-Type: application/json"}, chat_body(content));
}

// One request as the peer received it, split by parse_request.
struct SeenRequest {
  std::string request_line;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, value without leading blanks
  std::string body;
};

SeenRequest parse_request(const std::string& raw) {
  SeenRequest seen;
  auto head_end = raw.find("\r\n\r\n");
  EXPECT_NE(head_end, std::string::npos);
  std::string head = raw.substr(0, head_end);
  seen.body = raw.substr(head_end + 4);
  std::size_t pos = head.find("\r\n");
  seen.request_line = head.substr(0, pos);
  // pos sits on the CRLF before each header line. The last line has no CRLF after it inside head,
  // so next is npos and the substring runs to the end.
  while (pos != std::string::npos) {
    std::size_t next = head.find("\r\n", pos + 2);
    std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    auto colon = line.find(':');
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    seen.headers.emplace_back(line.substr(0, colon), value);
    pos = next;
  }
  return seen;
}

// Names keep the order they were sent in; callers compare them without regard to order.
std::vector<std::string> header_names(const SeenRequest& seen) {
  std::vector<std::string> names;
  for (const auto& h : seen.headers) names.push_back(h.first);
  return names;
}

TEST_F(AiHttp, EachProviderGetsItsPathTheTwoHeadersAndTheGoldenBody) {
  struct Case {
    std::string provider;
    std::string path;
  } cases[] = {{"openai", "/v1/chat/completions"}, {"openrouter", "/api/v1/chat/completions"}};
  for (const auto& c : cases) {
    LoopbackServer server(ServerScript{ServerScript::Action::reply,
                                       ok_reply(R"({"itens":[{"pid":4321,"verdict":"safe","reason":"duplicado"}]})"),
                                       ""});
    // Sent exactly as received: blanks, a tab and C1 controls included.
    const std::string key = "  sk-test-123\t-\xC2\x85\xC2\x9F ";
    auto r = run(server, c.provider, key);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r.value().size(), 1u);
    EXPECT_EQ(r.value()[0].pid, 4321u);
    EXPECT_EQ(r.value()[0].verdict, Verdict::safe);
    EXPECT_EQ(r.value()[0].reason, "duplicado");

    auto record = server.finish();
    ASSERT_EQ(record.requests.size(), 1u);
    const std::string& raw = record.requests[0];
    // Searches the raw bytes because parse_request strips a leading space, which would hide the
    // key's own leading blanks.
    EXPECT_NE(raw.find("\r\nAuthorization: Bearer " + key + "\r\n"), std::string::npos) << raw;
    SeenRequest seen = parse_request(raw);
    EXPECT_EQ(seen.request_line, "POST " + c.path + " HTTP/1.1");
    // The program's own two headers; Host, Accept and Content-Length are the client's.
    EXPECT_THAT(header_names(seen), ::testing::UnorderedElementsAre("Host", "Authorization", "Content-Type",
                                                                     "Accept", "Content-Length"));
    for (const auto& [name, value] : seen.headers) {
      if (name == "Content-Type") {
        EXPECT_EQ(value, "application/json");
      } else if (name == "Host") {
        EXPECT_EQ(value, "127.0.0.1:" + std::to_string(server.port()));
      } else if (name == "Content-Length") {
        // The declared length must match the bytes the peer actually got, so a truncated or padded
        // body shows up here.
        EXPECT_EQ(value, std::to_string(seen.body.size()));
      }
    }
    // The body on the wire must be byte-identical to what build_chat_request produces for the same
    // snapshot.
    EXPECT_EQ(seen.body, ai::build_chat_request("gpt-4o-mini", ai::build_user_message(snapshot())));
  }
}

TEST_F(AiHttp, ALargeRequestArrivesWholeWithoutWaitingForContinue) {
  LoopbackServer server(ServerScript{ServerScript::Action::reply,
                                     ok_reply(R"({"itens":[{"pid":1,"verdict":"keep","reason":"r"}]})"), ""});
  // 6000 copies push the body past 1 MiB. The model is empty, which the request builder accepts.
  std::vector<ProcessSnapshot> many(6000, snapshot()[0]);
  std::string expected = ai::build_chat_request("", ai::build_user_message(many));
  ASSERT_GT(expected.size(), 1u << 20);  // where the client would otherwise ask for "100 Continue"
  auto r = run_ai_analysis(AiRequestTarget{server.base_address(), std::chrono::seconds(20)}, "openai", "sk-1", "",
                           many);
  ASSERT_TRUE(r.ok()) << r.error();
  auto record = server.finish();
  ASSERT_EQ(record.requests.size(), 1u);
  SeenRequest seen = parse_request(record.requests[0]);
  EXPECT_THAT(header_names(seen), ::testing::Not(::testing::Contains("Expect")));
  // The whole body arrived without a "100 Continue" handshake; the peer never sends one.
  EXPECT_EQ(seen.body, expected);
}

// Every case here fails before any connection is opened. The checks run in order: blank key, then
// provider id, then header fault.
TEST_F(AiHttp, NothingIsSentForABlankKeyAnUnknownProviderOrAKeyThatCannotBeAHeader) {
  struct Case {
    std::string provider;
    std::string key;
    std::string error;  // exact, or the start of it when it ends in ": "
  } cases[] = {
      {"openai", "", "chave de API vazia"},
      {"openai", " \n\t\xE3\x80\x80", "chave de API vazia"},
      {"nope", "", "chave de API vazia"},  // the key is tested first
      {"OpenAI", "sk-SECRET", "provider desconhecido: OpenAI"},
      {"openai ", "sk-SECRET", "provider desconhecido: openai "},
      {"demo", "sk-SECRET", "provider desconhecido: demo"},
      {"openai", "sk-SECRET\r\nX-Injected: 1", "falha na requisição: "},
      {"openrouter", "sk-SECRET\n", "falha na requisição: "},
      {"openai", std::string("sk-SECRET\0tail", 14), "falha na requisição: "},
      {"openai", "sk-SECRET\x7f", "falha na requisição: "},
  };
  for (const auto& c : cases) {
    LoopbackServer server(ServerScript{ServerScript::Action::reply, ok_reply("{}"), ""});
    auto r = run(server, c.provider, c.key);
    ASSERT_FALSE(r.ok()) << c.provider;
    // Request failures end with client text that can vary, so only the prefix and a non-empty
    // remainder are checked.
    if (c.error.ends_with(": ")) {
      EXPECT_THAT(r.error(), StartsWith(c.error));
      EXPECT_GT(r.error().size(), c.error.size());
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
    // No message, from any stage, may contain the key.
    EXPECT_THAT(r.error(), ::testing::Not(HasSubstr("SECRET")));
    EXPECT_EQ(server.finish().connections, 0u) << c.provider << " " << r.error();
  }
}

TEST_F(AiHttp, SendFailuresAreFailedRequests) {
  {
    LoopbackServer unused(ServerScript{});
    // closed_port supplies a port with no listener, so the connection is refused. "onnect" matches
    // the client's message whatever its capitalisation.
    AiRequestTarget refused{"http://127.0.0.1:" + std::to_string(closed_port()), std::chrono::seconds(20)};
    auto r = run_ai_analysis(refused, "openai", "sk-SECRET", "m", snapshot());
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith("falha na requisição: "));
    EXPECT_THAT(r.error(), HasSubstr("onnect"));
    EXPECT_THAT(r.error(), ::testing::Not(HasSubstr("SECRET")));
  }
  {
    // A peer that takes the request and never answers: the time limit ends the wait.
    LoopbackServer silent(ServerScript{ServerScript::Action::silent, "", ""});
    // A 300 ms limit keeps the test short. The error is still reported as a failed request.
    auto r = run(silent, "openrouter", "sk-SECRET", std::chrono::milliseconds(300));
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith("falha na requisição: "));
    EXPECT_THAT(r.error(), HasSubstr("timed out"));
    // The request arrived in full before the wait timed out.
    EXPECT_EQ(silent.finish().requests.size(), 1u);
  }
  {
    // The peer closes after reading and sends no reply, which counts as a failed request rather
    // than a bad answer.
    LoopbackServer hangs_up(ServerScript{ServerScript::Action::close, "", ""});
    auto r = run(hangs_up, "openai", "sk-SECRET");
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith("falha na requisição: "));
  }
  {
    // A reply that is not HTTP at all is also a failed request, not a provider error.
    LoopbackServer not_http(ServerScript{ServerScript::Action::reply, "SSH-2.0-OpenSSH_9.2\r\n", ""});
    auto r = run(not_http, "openai", "sk-SECRET");
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith("falha na requisição: "));
  }
}

// A fenced code block is unwrapped, "items" is read as well as "itens", and an item may be the
// array [pid, verdict, reason]. An empty list of items is still an error.
TEST_F(AiHttp, SuccessAnswersGoodAndBad) {
  struct Case {
    std::string reply;
    std::string error;  // empty: verdicts expected
  } cases[] = {
      {ok_reply("```json\n{\"items\":[{\"pid\":1,\"verdict\":\"keep\",\"reason\":\"db\"}]}\n```"), ""},
      // Chunked and with a charset the reader does not look at.
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=latin1\r\nTransfer-Encoding: chunked\r\n"
       "Connection: close\r\n\r\n" +
           [] {
             std::string body = chat_body(R"({"itens":[[1,"safe","ok"]]})");
             char size[16];
             // Chunk sizes are written in hex, as chunked encoding requires. A single chunk
             // followed by the zero-size chunk ends the body.
             std::snprintf(size, sizeof size, "%zx", body.size());
             return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
           }(),
       ""},
      {http_reply("HTTP/1.1 204 No Content", {}, ""), "resposta inesperada do provider: error decoding response body"},
      {http_reply("HTTP/1.1 200 OK", {}, "\xEF\xBB\xBF" + chat_body("{}")),
       "resposta inesperada do provider: error decoding response body"},
      {http_reply("HTTP/1.1 200 OK", {}, R"({"choices":[]})"), "resposta sem choices"},
      {ok_reply(R"({"itens":[]})"), "resposta sem itens reconhecíveis"},
      {ok_reply("Claro!\n{\"itens\":[]}"), "JSON inválido do modelo: syntax error while parsing value - invalid literal; "
                                           "last read: 'C' at line 1 column 1"},
      {ok_reply("```json\n{\"itens\":[{\"pid\":1.5,\"verdict\":\"safe\",\"reason\":\"a\"}]}\n```"),
       "JSON inválido do modelo: invalid type: floating point `1.5`, expected u32 at line 1 column 20"},
  };
  for (const auto& c : cases) {
    LoopbackServer server(ServerScript{ServerScript::Action::reply, c.reply, ""});
    auto r = run(server, "openai", "sk-1");
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value().size(), 1u);
    } else {
      ASSERT_FALSE(r.ok()) << c.reply;
      EXPECT_EQ(r.error(), c.error);
    }
  }

  // A body cut short: the head came, the body could not be read.
  LoopbackServer cut(ServerScript{ServerScript::Action::reply,
                                  "HTTP/1.1 200 OK\r\nContent-Length: 500\r\nConnection: close\r\n\r\n{\"choices\":", ""});
  auto r = run(cut, "openai", "sk-1");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith("resposta inesperada do provider: "));
  EXPECT_THAT(r.error(), ::testing::Not(HasSubstr("error decoding")));
}

// The status text comes from the code, not the server's reason phrase, so 401 reads
// "Unauthorized". The body is cut to 200 characters after decoding by its declared charset. A
// leading byte-order mark outranks the charset, and an invalid byte with no charset is replaced.
TEST_F(AiHttp, ErrorAnswersShowStatusAndTheBodysFirst200Characters) {
  std::string long_body = R"({"error":{"message":")" + std::string(400, 'k') + R"("}})";
  std::string utf16le = "\xFF\xFE";
  // Each character is followed by a zero byte, after the two leading mark bytes, giving UTF-16LE.
  for (char ch : std::string("quota")) utf16le += std::string{ch, '\0'};
  struct Case {
    std::string reply;
    std::string expected;
  } cases[] = {
      {http_reply("HTTP/1.1 401 Whatever The Server Says", {"Content-Type: application/json"}, long_body),
       "HTTP 401 Unauthorized" + kDash + long_body.substr(0, 200)},
      {http_reply("HTTP/1.1 500 Internal Server Error", {}, ""), "HTTP 500 Internal Server Error" + kDash},
      {http_reply("HTTP/1.1 429 Too Many Requests", {"Content-Type: text/plain; charset=iso-8859-1"}, utf16le),
       "HTTP 429 Too Many Requests" + kDash + "quota"},
      {http_reply("HTTP/1.1 400 Bad Request", {"Content-Type: text/plain; charset=ISO-8859-1"}, "inv\xE1lido"),
       "HTTP 400 Bad Request" + kDash + "inválido"},
      {http_reply("HTTP/1.1 400 Bad Request", {"Content-Type: text/plain"}, "inv\xE1lido"),
       "HTTP 400 Bad Request" + kDash + "inv\xEF\xBF\xBDlido"},
      // A redirect is not followed: it is an error answer.
      {http_reply("HTTP/1.1 307 Temporary Redirect", {"Location: /elsewhere"}, "go"),
       "HTTP 307 Temporary Redirect" + kDash + "go"},
      // An error body cut short counts as empty.
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100\r\nConnection: close\r\n\r\nbusy",
       "HTTP 503 Service Unavailable" + kDash},
  };
  for (const auto& c : cases) {
    LoopbackServer server(ServerScript{ServerScript::Action::reply, c.reply, ""});
    auto r = run(server, "openai", "sk-1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.expected);
    // Exactly one request per case: nothing is retried and redirects are not followed.
    EXPECT_EQ(server.finish().requests.size(), 1u);  // no retry, no redirect
  }
}

// reply_endless sends the head and then repeats the chunk. An error body stops at 200 characters;
// a success body stops at kSuccessBodyLimit.
TEST_F(AiHttp, EndlessBodiesAreCutAtTheirLimits) {
  // Without the limits both calls would read until the time limit and fail otherwise.
  std::string chunk(16384, 'e');
  {
    LoopbackServer server(ServerScript{ServerScript::Action::reply_endless,
                                       "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n", chunk});
    auto r = run(server, "openai", "sk-1", std::chrono::seconds(60));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "HTTP 502 Bad Gateway" + kDash + std::string(200, 'e'));
  }
  {
    LoopbackServer server(ServerScript{ServerScript::Action::reply_endless,
                                       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", chunk});
    auto r = run(server, "openai", "sk-1", std::chrono::seconds(60));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "resposta inesperada do provider: response body larger than " +
                             std::to_string(ai::kSuccessBodyLimit) + " bytes");
  }
}

// The target-less entry point uses the provider's real origin, so the HTTPS proxy gets a CONNECT
// for that host on port 443. The proxy answers 403, which is a failed request, and nothing reaches
// the provider.
TEST_F(AiHttp, HttpsProxyFromTheEnvironmentSeesConnectToTheProvidersHost) {
  struct Case {
    std::string provider;
    std::string connect;
  } cases[] = {{"openai", "CONNECT api.openai.com:443 HTTP/1.1\r\n"},
               {"openrouter", "CONNECT openrouter.ai:443 HTTP/1.1\r\n"}};
  for (const auto& c : cases) {
    LoopbackServer proxy(ServerScript{ServerScript::Action::reply,
                                      http_reply("HTTP/1.1 403 Forbidden", {}, "no tunnel"), ""});
    // Removed again when the fixture's ProxyEnvironment is destroyed.
    proxies_.set("HTTPS_PROXY", proxy.base_address());
    auto r = run_ai_analysis(c.provider, "sk-SECRET", "m", snapshot());  // the program's own entry point
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith("falha na requisição: "));
    auto record = proxy.finish();
    ASSERT_EQ(record.requests.size(), 1u);
    EXPECT_THAT(record.requests[0], StartsWith(c.connect));
    // The key travels only inside the tunnel, never to the proxy.
    EXPECT_THAT(record.requests[0], ::testing::Not(HasSubstr("SECRET")));
  }
}

}  // namespace
}  // namespace corvane
