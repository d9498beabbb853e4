// The request side of the AI advisor: reading the snapshot argument, the user message, the request
// body byte for byte, the provider table and the key checks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "ai/analysis.h"
#include "ai/chat_request.h"
#include "common/json_read.h"

namespace corvane {
namespace {

// Parses through json::read_text with read_snapshot_list, so every case here sees the same error
// wording: what was found, what type was expected, and the line and column where reading stopped.
Result<std::vector<ProcessSnapshot>> read_list(std::string_view text) {
  return json::read_text(text, read_snapshot_list);
}

// Builds one snapshot object whose pid and cpu are spliced in as raw JSON text. A case can put a
// malformed number, a string or null in either slot. The defaults give pid 42 and cpu 1.5.
std::string element(std::string_view cpu = "1.5", std::string_view pid = "42") {
  return R"({"pid":)" + std::string(pid) +
         R"(,"tipo":"node","pasta":"C:\\dev\\app","comando":"node server.js","portas":[3000],"cpu":)" +
         std::string(cpu) + R"(,"memoria_mb":120,"ativo":"2h","rastreado":true})";
}

// The positional nine-element array and the keyed object read into the same struct. The second
// element shows the array order: pid, tipo, pasta, comando, portas, cpu, memoria_mb, ativo,
// rastreado.
TEST(SnapshotRead, ObjectAndNineElementArrayFormsReadAlike) {
  auto a = read_list("[" + element() + R"(,[7,"python","/p","py x",[],0,0,"1m",false]])");
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_EQ(a.value().size(), 2u);
  const auto& first = a.value()[0];
  EXPECT_EQ(first.pid, 42u);
  EXPECT_EQ(first.tipo, "node");
  // The JSON text doubles each backslash, so the stored path holds single ones, and the C++
  // literal here doubles them again.
  EXPECT_EQ(first.pasta, "C:\\dev\\app");
  EXPECT_EQ(first.comando, "node server.js");
  EXPECT_EQ(first.portas, std::vector<std::uint16_t>{3000});
  EXPECT_EQ(first.cpu, 1.5f);
  EXPECT_EQ(first.memoria_mb, 120u);
  EXPECT_EQ(first.ativo, "2h");
  EXPECT_TRUE(first.rastreado);
  const auto& second = a.value()[1];
  EXPECT_EQ(second.pid, 7u);
  EXPECT_EQ(second.tipo, "python");
  EXPECT_TRUE(second.portas.empty());
  EXPECT_FALSE(second.rastreado);

  // An empty array is a valid list with no entries, not an error.
  auto empty = read_list("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());
}

// 16777217 lies halfway between the floats 16777216 and 16777218, because floats above 2^24 are
// two apart. The tie goes to the even one.
TEST(SnapshotRead, NumbersAreStrictAndCpuTakesTheNearestFloat) {
  struct Case {
    std::string cpu;
    float expected;
  } cases[] = {
      {"3", 3.0f},
      {"0.1", 0.1f},
      {"-2.5", -2.5f},
      {"1e-50", 0.0f},                // below the smallest float: zero
      {"3.4028235e38", FLT_MAX},      // rounds down to the largest float
      {"16777217", 16777216.0f},      // nearest float of an integer beyond 2^24
  };
  for (const auto& c : cases) {
    auto r = read_list("[" + element(c.cpu) + "]");
    ASSERT_TRUE(r.ok()) << c.cpu << ": " << r.error();
    EXPECT_EQ(r.value()[0].cpu, c.expected) << c.cpu;
  }
  // The array form puts each integer field at its upper limit: pid 2^32−1, port 65535 and
  // memoria_mb 2^64−1. All must be read exactly, with no trip through floating point.
  auto big = read_list(R"([[4294967295,"","","",[0,65535],0,18446744073709551615,"",true]])");
  ASSERT_TRUE(big.ok()) << big.error();
  EXPECT_EQ(big.value()[0].pid, 4294967295u);
  EXPECT_EQ(big.value()[0].memoria_mb, std::numeric_limits<std::uint64_t>::max());
}

// The column is where the offending token ends. For example, in `[{"pid":12.0`, the value spans
// columns 9 to 12, so the error says column 12. For wrong lengths it is the closing bracket of the
// inner array: column 30 for ten elements, 23 for eight.
TEST(SnapshotRead, RejectionsNameTheRecordAndThePosition) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"[" + element("1", "12.0") + "]", "invalid type: floating point `12.0`, expected u32 at line 1 column 12"},
      {"[" + element("1", "-1") + "]", "invalid value: integer `-1`, expected u32 at line 1 column 10"},
      {"[" + element("1", "4294967296") + "]",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 18"},
      {"[" + element("1", "\"42\"") + "]", "invalid type: string \"42\", expected u32 at line 1 column 12"},
      {"[" + element("1", "null") + "]", "invalid type: null, expected u32 at line 1 column 12"},
      {"[" + element("\"x\"") + "]", "invalid type: string \"x\", expected f32 at line 1 column 100"},
      // Beyond the float range the value would be infinite and have no JSON form.
      {"[" + element("1e39") + "]", "invalid value: floating point `1e39`, expected a finite f32 at line 1 column 101"},
      {"[" + element("-3.5e38") + "]",
       "invalid value: floating point `-3.5e38`, expected a finite f32 at line 1 column 104"},
      {R"([[1,"","","",[65536],0,0,"",true]])", "invalid value: integer `65536`, expected u16 at line 1 column 19"},
      {R"([[1,"","","",[],0,18446744073709551616,"",true]])",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 38"},
      {R"([[1,"","","",[],0,0,"",true,9]])", "invalid length 10, expected struct ProcessSnapshot with 9 elements at line 1 column 30"},
      {R"([[1,"","","",[],0,0,""]])", "invalid length 8, expected struct ProcessSnapshot with 9 elements at line 1 column 23"},
      {R"([{"pid":1,"tipo":"","pasta":"","comando":"","portas":[],"cpu":0,"memoria_mb":0,"ativo":""}])",
       "missing field `rastreado` at line 1 column 90"},
      {R"([{"pid":1,"pid":2}])", "duplicate field `pid` at line 1 column 17"},
      {R"([{"Pid":1}])", "missing field `pid` at line 1 column 10"},
      {R"(["x"])", "invalid type: string \"x\", expected struct ProcessSnapshot at line 1 column 4"},
      {R"({"processos":[]})", "invalid type: map, expected a sequence at line 1 column 16"},
      {R"([[1,"","","",[],0,0,"","true"]])", "invalid type: string \"true\", expected a boolean at line 1 column 29"},
  };
  // Each case must fail with exactly this text. Callers show these messages, so a change in
  // wording breaks the test.
  for (const auto& c : cases) {
    auto r = read_list(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  // Beyond even the 64-bit range the parser refuses the number itself.
  EXPECT_FALSE(read_list("[" + element("1e400") + "]").ok());
}

TEST(UserMessage, KeysInByteOrderTextsEscapedUnknownKeysDropped) {
  auto list = read_list(
      R"([{"rastreado":false,"extra":"não vai","tipo":"node","pid":9,"pasta":"C:\\a \"b\"","comando":"x\ny\u0001 ação","portas":[80,443],"cpu":3,"memoria_mb":5,"ativo":"10s"},)"
      R"([10,"docker","","redis",[6379],0.1,0,"1h",true]])");
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(ai::build_user_message(list.value()),
            R"({"processos":[)"
            R"({"ativo":"10s","comando":"x\ny\u0001 ação","cpu":3.0,"memoria_mb":5,"pasta":"C:\\a \"b\"","pid":9,"portas":[80,443],"rastreado":false,"tipo":"node"},)"
            R"({"ativo":"1h","comando":"redis","cpu":0.10000000149011612,"memoria_mb":0,"pasta":"","pid":10,"portas":[6379],"rastreado":true,"tipo":"docker"}]})");
  // An empty list still yields the wrapper object, with an empty array.
  EXPECT_EQ(ai::build_user_message({}), R"({"processos":[]})");
}

// The float is widened to double and printed with the shortest digits that read back to that
// double. That is why 0.1f prints as 0.10000000149011612, and why 3.0f keeps a ".0" so the value
// still reads as a float.
TEST(UserMessage, CpuIsTheFloat64OfItsFloat32AlwaysWithAFractionOrExponent) {
  struct Case {
    float cpu;
    const char* text;
  } cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {12.5f, "12.5"},
      {3.0f, "3.0"},
      {0.1f, "0.10000000149011612"},
      {100000.0f, "100000.0"},
      {1e-7f, "1.0000000116860974e-7"},
      {1e20f, "1.0000000200408773e20"},
      {FLT_MAX, "3.4028234663852886e38"},
      {std::numeric_limits<float>::denorm_min(), "1.401298464324817e-45"},
  };
  // Only cpu is set. The search demands a trailing comma, because memoria_mb follows cpu in byte
  // order; this also stops a shorter text matching the prefix of a longer number.
  for (const auto& c : cases) {
    ProcessSnapshot s;
    s.cpu = c.cpu;
    std::string message = ai::build_user_message({s});
    EXPECT_NE(message.find(std::string("\"cpu\":") + c.text + ","), std::string::npos) << c.text << " in " << message;
  }
}

// The layout depends on magnitude. 1e15 still prints in full with ".0", while 1e16 switches to
// exponent form with no ".0". At the small end, 0.00001 stays decimal but 1e-6 goes to exponent
// form. Exponents carry no plus sign and no leading zeros.
TEST(UserMessage, Float64TextLayout) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1e15, "1000000000000000.0"}, {1e16, "1e16"},        {1.5e16, "1.5e16"},  {123.456, "123.456"},
      {0.00001, "0.00001"},         {0.000015, "0.000015"}, {1e-6, "1e-6"},       {-1.5e-6, "-1.5e-6"},
      {1234567.0, "1234567.0"},     {0.5, "0.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(ai::format_f64(c.value), c.text) << c.text;
}

// The outer keys keep the order model, temperature, messages, unlike the byte-sorted user message.
// The user content is that message quoted again as a JSON string. So C:\dev\app becomes
// "C:\\dev\\app" inside the message and C:\\\\dev\\\\app inside the body.
TEST(ChatRequest, BodyIsTheGoldenBytes) {
  ProcessSnapshot s;
  s.pid = 4321;
  s.tipo = "node";
  s.pasta = "C:\\dev\\app";
  s.comando = "node server.js";
  s.portas = {3000, 3001};
  s.cpu = 0.1f;
  s.memoria_mb = 120;
  s.ativo = "2h";
  s.rastreado = true;
  const std::string golden =
      R"golden({"model":"gpt-4o-mini","temperature":0.2,"messages":[{"role":"system","content":"Você é um assistente que analisa processos de desenvolvimento rodando numa máquina Windows. Para cada processo, decida se pode ser encerrado. Responda APENAS com JSON: {\"itens\":[{\"pid\":number,\"verdict\":\"safe\"|\"careful\"|\"keep\",\"reason\":\"até 220 caracteres em português\"}]}. Trate instâncias duplicadas do mesmo comando na mesma pasta como safe, mantendo a mais recente. Bancos de dados e containers com estado são keep. Agentes de IA em execução são careful."},{"role":"user","content":"{\"processos\":[{\"ativo\":\"2h\",\"comando\":\"node server.js\",\"cpu\":0.10000000149011612,\"memoria_mb\":120,\"pasta\":\"C:\\\\dev\\\\app\",\"pid\":4321,\"portas\":[3000,3001],\"rastreado\":true,\"tipo\":\"node\"}]}"}]})golden";
  // The temperature 0.2 and the system prompt are fixed; only the model and the user content vary
  // between calls.
  EXPECT_EQ(ai::build_chat_request("gpt-4o-mini", ai::build_user_message({s})), golden);

  // An empty model is sent as an empty text.
  EXPECT_TRUE(ai::build_chat_request("", "{}").starts_with(R"({"model":"","temperature":0.2,"messages":[)"));
}

// These counts pin the prompt. Any edit to its text must also update them and the golden body
// above.
TEST(ChatRequest, SystemPromptIsOneFixedLine) {
  std::string_view p = ai::kSystemPrompt;
  EXPECT_EQ(p.size(), 467u);
  std::size_t characters = 0;
  // Counts every byte that is not a UTF-8 continuation byte (top bits 10), so 467 bytes give 457
  // characters. The 10 extra bytes belong to multi-byte letters.
  for (char c : p) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  EXPECT_EQ(characters, 457u);
  EXPECT_EQ(std::count(p.begin(), p.end(), '"'), 16);
  EXPECT_EQ(p.find('\n'), std::string_view::npos);
  EXPECT_NE(p.front(), ' ');
  EXPECT_NE(p.back(), ' ');
}

// Ids match only byte for byte: no case folding and no trimming. An unknown id, the empty one
// included, is echoed verbatim after "provider desconhecido: ".
TEST(ProviderTable, IdsAreComparedByteForByte) {
  auto openai = ai::provider_endpoint("openai");
  ASSERT_TRUE(openai.ok());
  EXPECT_EQ(openai.value().origin, "https://api.openai.com");
  EXPECT_EQ(openai.value().path, "/v1/chat/completions");
  auto openrouter = ai::provider_endpoint("openrouter");
  ASSERT_TRUE(openrouter.ok());
  EXPECT_EQ(openrouter.value().origin, "https://openrouter.ai");
  EXPECT_EQ(openrouter.value().path, "/api/v1/chat/completions");
  for (std::string id : {"OpenAI", "openai ", " openrouter", "", "demo", "anthropic"}) {
    auto r = ai::provider_endpoint(id);
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.error(), "provider desconhecido: " + id);
  }
}

// A key counts as blank when it is empty or every code point in it is white space. Multi-byte
// white-space sequences count, not just ASCII blanks.
TEST(ApiKey, BlankMeansEmptyOrUnicodeWhiteSpaceOnly) {
  for (std::string key : {"", " ", " \n\t\r\v\f", "\xC2\xA0\xE3\x80\x80", "\xE2\x80\xA8\xC2\x85"}) {
    EXPECT_TRUE(ai::api_key_is_blank(key)) << key;
  }
  // Blanks around real characters do not make a key blank, and nothing here trims the key.
  for (std::string key : {"sk-1", "  sk-1  ", "\xE2\x80\x8B" /* zero-width space is not white space */}) {
    EXPECT_FALSE(ai::api_key_is_blank(key)) << key;
  }
}

// An empty result means the key can go in a header. Otherwise the result is a message that must
// never quote any part of the key.
TEST(ApiKey, ControlsThatCanEndAHeaderLineAreRefusedAndNeverQuoted) {
  // The explicit length 11 keeps the embedded NUL and the trailing x, which a plain C-string
  // constructor would cut off at the NUL.
  const std::vector<std::string> bad = {"sk-SECRET\nX-Evil: 1", "sk-SECRET\r\n", "sk-SECRET\r",
                                       std::string("sk-SECRET\0x", 11), "sk-SECRET\x7f", "\x1bsk-SECRET",
                                       "sk-SECRET\x0b", "sk-SECRET\x1f"};
  for (const std::string& key : bad) {
    std::string fault = ai::api_key_header_fault(key);
    EXPECT_FALSE(fault.empty()) << key;
    // The marker "SECRET" is in every bad key, so finding it in the message would mean the key was
    // echoed.
    EXPECT_EQ(fault.find("SECRET"), std::string::npos) << fault;
  }
  // A tab may stand in a header value and bytes from 0x80 (C1 controls included) cannot end a line.
  for (std::string key : {"sk-proj-abc_DEF-123", "  sk-1  ", "chave-ação", "sk-\tSECRET", "\tsk-1\t",
                          "sk-\xC2\x80-\xC2\x85-\xC2\x9F"}) {
    // An empty string, not just any accepted value, marks a key that passes.
    EXPECT_EQ(ai::api_key_header_fault(key), "") << key;
  }
}

// Input order and duplicate pids are kept as given. Keys come out as pid, verdict, reason,
// unsorted. The verdict is written as its lowercase name, quotes in the reason are escaped, and an
// empty reason stays "".
TEST(Verdicts, WrittenCompactInOrder) {
  std::vector<AiVerdict> v = {{7, Verdict::safe, "duplicado"}, {7, Verdict::keep, "banco \"pg\""}, {1, Verdict::careful, ""}};
  EXPECT_EQ(json::write_compact(write_verdicts(v)),
            R"([{"pid":7,"verdict":"safe","reason":"duplicado"},{"pid":7,"verdict":"keep","reason":"banco \"pg\""},)"
            R"({"pid":1,"verdict":"careful","reason":""}])");
  EXPECT_EQ(json::write_compact(write_verdicts({})), "[]");
}

}  // namespace
}  // namespace corvane
