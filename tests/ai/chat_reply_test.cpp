// The answer side of the AI advisor: status test and error text, the provider's records, code
// fences, the model's JSON (alias and array forms) and the verdict words.

#include <gtest/gtest.h>

#include "ai/body_text.h"
#include "ai/chat_reply.h"
#include "common/json.h"

namespace corvane::ai {
namespace {

// Separator between the status phrase and the body text in every HTTP error text.
const std::string kDash = " \xE2\x80\x94 ";  // " — "

// body is assigned a string here, while some tests later assign make_error to it to model a body
// that could not be read.
ProviderAnswer answer(long status, std::string body, std::optional<std::string> content_type = std::nullopt) {
  ProviderAnswer a;
  a.status = status;
  a.content_type = std::move(content_type);
  a.body = std::move(body);
  return a;
}

// A well-formed ChatResponse whose first choice says `content`.
ProviderAnswer chat(const std::string& content) {
  // json::quote turns any content into a valid JSON string, so only the model's text varies
  // between tests.
  return answer(200, R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":)" +
                         json::quote(content) + R"(},"finish_reason":"stop"}],"usage":{}})",
                "application/json");
}

// On an unexpected success this returns "", so the caller's comparison fails with a readable
// message as well as the EXPECT_FALSE.
std::string error_of(const ProviderAnswer& a) {
  auto r = read_ai_reply(a);
  EXPECT_FALSE(r.ok());
  return r.ok() ? "" : r.error();
}

TEST(ReplyErrorStatus, TextIsStatusPhraseDashAndFirst200Characters) {
  // The body is longer than 200 characters, so the error keeps only its first 200.
  std::string long_json = R"({"error":{"message":"Incorrect API key provided: sk-***. You can find your API key at )" +
                          std::string(300, 'x') + R"(","type":"invalid_request_error"}})";
  std::string accented;
  // 250 two-byte characters, of which the error keeps 200, so the cut counts characters and not
  // bytes.
  for (int i = 0; i < 250; ++i) accented += "\xC3\xA7";  // ç
  std::string expected_accented;
  for (int i = 0; i < 200; ++i) expected_accented += "\xC3\xA7";

  // Known statuses give their phrase, 413 included. 199 and 599 are outside the table and give
  // "<unknown status code>", and an empty body leaves the text ending at the dash.
  struct Case {
    ProviderAnswer answer;
    std::string expected;
  } cases[] = {
      {answer(401, long_json, "application/json"), "HTTP 401 Unauthorized" + kDash + long_json.substr(0, 200)},
      {answer(500, ""), "HTTP 500 Internal Server Error" + kDash},
      {answer(429, "slow down", "text/plain"), "HTTP 429 Too Many Requests" + kDash + "slow down"},
      {answer(404, accented), "HTTP 404 Not Found" + kDash + expected_accented},
      // Redirects are not followed: they are error answers like any other.
      {answer(301, "moved"), "HTTP 301 Moved Permanently" + kDash + "moved"},
      {answer(199, "x"), "HTTP 199 <unknown status code>" + kDash + "x"},
      {answer(300 + 299, "x"), "HTTP 599 <unknown status code>" + kDash + "x"},
      {answer(413, ""), "HTTP 413 Content Too Large" + kDash},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.answer), c.expected);
  // 200 two-byte characters make 400 bytes after the prefix, so no character is split.
  EXPECT_EQ(error_of(answer(404, accented)).size(), std::string("HTTP 404 Not Found").size() + kDash.size() + 400);
}

TEST(ReplyErrorStatus, BodyIsDecodedByBomThenCharset) {
  // "Olá" in UTF-16LE and UTF-16BE with their byte-order marks: the mark wins over the label.
  std::string utf16le("\xFF\xFEO\0l\0\xE1\0", 8);
  std::string utf16be("\xFE\xFF\0O\0l\0\xE1", 8);
  // A byte-order mark decides the encoding over any label, a UTF-8 mark included. Labels are
  // matched whatever their case or quotes. Without a charset, or with an unknown one, the bytes
  // are read as UTF-8 and invalid ones are replaced.
  struct Case {
    ProviderAnswer answer;
    std::string text;
  } cases[] = {
      {answer(400, utf16le, "text/plain; charset=iso-8859-1"), "Olá"},
      {answer(400, utf16le), "Olá"},
      {answer(400, utf16be, "application/json; charset=utf-8"), "Olá"},
      {answer(400, "\xEF\xBB\xBFOl\xC3\xA1", "text/plain; charset=latin1"), "Olá"},
      // Latin-1 named by the content type (the standard reads it as windows-1252).
      {answer(400, "a\xE7\xE3o \x80", "text/html; charset=ISO-8859-1"), "ação €"},
      {answer(400, "a\xE7\xE3o", "text/html; Charset=\"latin1\""), "ação"},
      // Without a charset, or with one the standard does not know, the bytes are read as UTF-8.
      {answer(400, "a\xE7\xE3o", "text/html"), "a\xEF\xBF\xBD\xEF\xBF\xBDo"},
      {answer(400, "a\xE7\xE3o", "text/html; charset=x-unknown"), "a\xEF\xBF\xBD\xEF\xBF\xBDo"},
      {answer(400, "a\xE7\xE3o"), "a\xEF\xBF\xBD\xEF\xBF\xBDo"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.answer), "HTTP 400 Bad Request" + kDash + c.text);

  // A body that could not be read counts as empty.
  ProviderAnswer unreadable = answer(502, "");
  // A body that holds an error gives the same text as an empty body: the status phrase and the
  // dash.
  unreadable.body = make_error("transfer closed with 10 bytes remaining to read");
  EXPECT_EQ(error_of(unreadable), "HTTP 502 Bad Gateway" + kDash);
}

TEST(ReplySuccess, BodyThatIsNotAChatResponseIsAnUnexpectedAnswer) {
  const std::string unexpected = "resposta inesperada do provider: error decoding response body";
  const std::string content = R"({\"itens\":[{\"pid\":1,\"verdict\":\"safe\",\"reason\":\"r\"}]})";
  // Every success body here is refused with the same fixed text. These include an empty 204,
  // non-JSON, JSON after a byte-order mark, a missing, null, numeric or absent content, a second
  // choice with a null message, trailing text, choices as an object, a repeated key, and an array
  // of the wrong shape.
  struct Case {
    long status;
    std::string body;
  } cases[] = {
      {204, ""},
      {200, "not json"},
      {200, "\xEF\xBB\xBF{\"choices\":[{\"message\":{\"content\":\"" + content + "\"}}]}"},
      {200, R"({"object":"chat.completion"})"},
      {200, R"({"choices":[{"message":{"content":null}}]})"},
      {200, R"({"choices":[{"message":{"content":42}}]})"},
      {200, R"({"choices":[{"message":{}}]})"},
      {200, R"({"choices":[{"message":{"content":")" + content + R"("}},{"message":null}]})"},
      {200, R"({"choices":[{"message":{"content":")" + content + R"("}}]} trailing)"},
      {200, R"({"choices":{}})"},
      {200, R"({"choices":[],"choices":[]})"},
      {200, R"([[[]], 1])"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(answer(c.status, c.body)), unexpected) << c.body;

  // When a success body cannot be read, its own error text follows the prefix in place of "error
  // decoding response body".
  ProviderAnswer unreadable = answer(200, "");
  unreadable.body = make_error("Operation timed out after 300 milliseconds with 5 bytes received");
  EXPECT_EQ(error_of(unreadable),
            "resposta inesperada do provider: Operation timed out after 300 milliseconds with 5 bytes received");
}

TEST(ReplySuccess, VerdictsInTheModelsOrderWithWordsMapped) {
  // Only the exact words "safe" and "keep" map to their verdicts. Other case, a leading space,
  // another language or an empty word all give careful. Items keep the model's order, a repeated
  // pid stays as its own item, and a large pid is accepted.
  auto r = read_ai_reply(chat(R"({"itens":[
    {"pid":10,"verdict":"safe","reason":"duplicado","confidence":0.9},
    {"pid":11,"verdict":"keep","reason":"banco de dados"},
    {"pid":12,"verdict":"careful","reason":"agente"},
    {"pid":13,"verdict":"Safe","reason":""},
    {"pid":14,"verdict":" keep","reason":"x"},
    {"pid":15,"verdict":"seguro","reason":"y"},
    {"pid":10,"verdict":"","reason":"de novo"},
    {"pid":999999,"verdict":"safe","reason":")" + std::string(300, 'r') + R"("}
  ]})"));
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& v = r.value();
  ASSERT_EQ(v.size(), 8u);
  std::vector<Verdict> expected = {Verdict::safe,    Verdict::keep,    Verdict::careful, Verdict::careful,
                                   Verdict::careful, Verdict::careful, Verdict::careful, Verdict::safe};
  std::vector<std::uint32_t> pids = {10, 11, 12, 13, 14, 15, 10, 999999};
  for (std::size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i].verdict, expected[i]) << i;
    EXPECT_EQ(v[i].pid, pids[i]) << i;
  }
  EXPECT_EQ(v[0].reason, "duplicado");
  EXPECT_EQ(v[7].reason, std::string(300, 'r'));  // not cut to the prompt's 220
}

TEST(ReplySuccess, OnlyTheFirstChoiceIsUsedAndEmptyListsFail) {
  // The second choice is not JSON but is never parsed, so the reply succeeds with the first
  // choice's one item.
  ProviderAnswer two = answer(200, R"({"choices":[{"message":{"content":"{\"itens\":[{\"pid\":1,\"verdict\":\"safe\",\"reason\":\"a\"}]}"}},)"
                                   R"({"message":{"content":"not json"}}]})");
  auto r = read_ai_reply(two);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().size(), 1u);

  // Empty lists fail with their own texts rather than succeed with nothing: no choices, or no
  // items under either the "itens" or the "items" name.
  EXPECT_EQ(error_of(answer(200, R"({"choices":[]})")), "resposta sem choices");
  EXPECT_EQ(error_of(chat(R"({"itens":[]})")), "resposta sem itens reconhecíveis");
  EXPECT_EQ(error_of(chat(R"({"items":[]})")), "resposta sem itens reconhecíveis");
}

TEST(ReplySuccess, ProviderRecordsReadInArrayForm) {
  // ChatResponse [choices], ChatChoice [message], ChatResponseMessage [content].
  auto r = read_ai_reply(answer(200, R"([[[["{\"itens\":[[5,\"keep\",\"r\"]]}"]]]])"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r.value().size(), 1u);
  EXPECT_EQ(r.value()[0].pid, 5u);
  EXPECT_EQ(r.value()[0].verdict, Verdict::keep);
  // Arrays of the wrong length are not ChatResponses.
  EXPECT_EQ(error_of(answer(200, R"([[[["x"]]], 2])")), "resposta inesperada do provider: error decoding response body");
}

TEST(CodeFences, OnlyTheEndsAreStripped) {
  // Only leading and trailing marks are removed, and the surrounding whitespace of each case is
  // trimmed. The tag is dropped only in lowercase, a fence after prose or inside a string stays,
  // two backticks are not a fence, and a bare fence leaves nothing.
  struct Case {
    std::string text;
    std::string stripped;
  } cases[] = {
      {"```json\n{\"a\":1}\n```", "{\"a\":1}"},
      {"```\n{\"a\":1}\n```", "{\"a\":1}"},
      {"```json```json\n{}\n``````", "{}"},
      {"``````json\n{}\n```", "json\n{}"},  // bare marks first, then the tag is no longer at the start
      {"\xE2\x80\x83 ```json {} ``` \xC2\xA0\n", "{}"},
      {"```JSON\n{}\n```", "JSON\n{}"},
      {"Aqui está:\n```json\n{}\n```", "Aqui está:\n```json\n{}"},
      {"{\"r\":\"a ``` b\"}", "{\"r\":\"a ``` b\"}"},
      {"``", "``"},
      {"```", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_code_fences(c.text), c.stripped) << c.text;
}

TEST(ModelJson, FencedAliasAndArrayFormsRead) {
  // Every form here gives the same two items. They include fenced or doubly fenced text, the
  // "items" alias, extra spaces, an outer one-element array, items written as arrays, and an
  // unknown field that is ignored.
  const std::string items = R"([{"pid":1,"verdict":"safe","reason":"a"},{"pid":2,"verdict":"keep","reason":"b"}])";
  const std::vector<std::string> contents = {
           "```json\n{\"itens\":" + items + "}\n```",
           "```\n{\"itens\":" + items + "}\n```",
           "```json```json\n{\"itens\":" + items + "}\n``````",
           "  {\"items\":" + items + "}  ",
           "[" + items + "]",
           R"({"itens":[[1,"safe","a"],[2,"keep","b"]]})",
           "{\"nota\":\"x\",\"itens\":" + items + "}",
  };
  for (const std::string& content : contents) {
    auto r = read_ai_reply(chat(content));
    ASSERT_TRUE(r.ok()) << content << ": " << r.error();
    ASSERT_EQ(r.value().size(), 2u) << content;
    EXPECT_EQ(r.value()[1].pid, 2u);
    EXPECT_EQ(r.value()[1].verdict, Verdict::keep);
  }
}

TEST(ModelJson, FaultsAreInvalidModelJsonWithThePositionInTheCleanedText) {
  const std::string prefix = "JSON inválido do modelo: ";
  // Line and column count in the text after fence stripping. "itens" and "items" are the same
  // field, so either pair is a duplicate of `itens`. The outer array form takes exactly one
  // element. A pid must be a non-negative integer. A byte-order mark inside the content is an
  // error.
  struct Case {
    std::string content;
    std::string error;
  } cases[] = {
      // The position counts in the text left after the fences: line 2, not line 3.
      {"```json\n{\"itens\":[\n{\"pid\":1.5,\"verdict\":\"safe\",\"reason\":\"a\"}]}\n```",
       "invalid type: floating point `1.5`, expected u32 at line 2 column 10"},
      {R"({"itens":[{"pid":1,"verdict":"safe"}]})", "missing field `reason` at line 1 column 36"},
      {R"({"itens":[],"items":[]})", "duplicate field `itens` at line 1 column 22"},
      {R"({"items":[],"items":[]})", "duplicate field `itens` at line 1 column 22"},
      {R"({"verdicts":[]})", "missing field `itens` at line 1 column 15"},
      {R"([{"pid":1,"verdict":"safe","reason":"a"},{"pid":2,"verdict":"safe","reason":"b"}])",
       "invalid length 2, expected struct RawVerdicts with 1 element at line 1 column 81"},
      {R"([{"pid":1,"verdict":"safe","reason":"a"}])", "invalid type: map, expected a sequence at line 1 column 40"},
      {R"({"itens":[[1,"safe"]]})", "invalid length 2, expected struct RawVerdictItem with 3 elements at line 1 column 20"},
      {R"({"itens":[{"pid":-3,"verdict":"safe","reason":"a"}]})", "invalid value: integer `-3`, expected u32 at line 1 column 19"},
      {R"({"itens":[{"pid":"7","verdict":"safe","reason":"a"}]})", "invalid type: string \"7\", expected u32 at line 1 column 20"},
      {R"("texto")", "invalid type: string \"texto\", expected struct RawVerdicts at line 1 column 7"},
      {"\xEF\xBB\xBF{\"itens\":[]}", "expected value, found a byte-order mark at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(chat(c.content)), prefix + c.error) << c.content;

  // Prose around the JSON, or a capitalised tag, is not removed and does not parse.
  for (const std::string& content : {std::string("Claro! {\"itens\":[]}"), std::string("{\"itens\":[]}\nEspero ter ajudado."),
                                     std::string("```JSON\n{\"itens\":[]}\n```"), std::string("")}) {
    // Each of these fails as invalid model JSON with a position, the empty content included.
    std::string error = error_of(chat(content));
    EXPECT_TRUE(error.starts_with(prefix)) << error;
    EXPECT_NE(error.find(" at line "), std::string::npos) << error;
  }
}

TEST(BodyText, CharsetParameterAndLabels) {
  // The parameter name is matched in any case and may have spaces around "=". A quoted value drops
  // its quotes and backslash escapes. A "charset=" inside another quoted value is skipped. A
  // string that is not a media type gives nothing.
  EXPECT_EQ(charset_parameter("text/plain; charset=UTF-8"), "UTF-8");
  EXPECT_EQ(charset_parameter("text/plain;format=flowed; CHARSET = \"l\\\"1\" ;x=y"), "l\"1");
  EXPECT_EQ(charset_parameter("text/plain; a=\"x;charset=no\"; charset=koi8-r"), "koi8-r");
  EXPECT_EQ(charset_parameter("text/plain"), std::nullopt);
  EXPECT_EQ(charset_parameter("nonsense; charset=latin1"), std::nullopt);

  // Labels are trimmed and matched in any case. Several names lead to one encoding, iso-2022-kr
  // leads to "replacement", and an unknown label such as utf-7 gives nothing.
  EXPECT_EQ(encoding_for_label(" Latin1\t"), "windows-1252");
  EXPECT_EQ(encoding_for_label("US-ASCII"), "windows-1252");
  EXPECT_EQ(encoding_for_label("utf-16"), "utf-16le");
  EXPECT_EQ(encoding_for_label("unicodeFFFE"), "utf-16be");
  EXPECT_EQ(encoding_for_label("ms932"), "shift_jis");
  EXPECT_EQ(encoding_for_label("iso-2022-kr"), "replacement");
  EXPECT_EQ(encoding_for_label("utf-7"), std::nullopt);
}

TEST(BodyText, LegacyEncodingsDecode) {
  // All 128 bytes above 0x7F, so the x-mac-roman case checks its whole table in one string.
  std::string high_half;  // bytes 0x80 to 0xFF
  for (int b = 0x80; b <= 0xFF; ++b) high_half += static_cast<char>(b);
  // Each case decodes the bytes by the content type's charset. The replacement encoding turns any
  // non-empty body into one U+FFFD and leaves an empty body empty, and a truncated UTF-16 unit or
  // pair is replaced.
  struct Case {
    std::string bytes;
    std::string content_type;
    std::string text;
  } cases[] = {
      {"\xC1\xF7\xE0", "text/plain; charset=windows-1251", "Бча"},
      {"\xF0\xD2\xC9", "text/plain; charset=koi8-r", "При"},
      {"\xAA\xBA", "text/plain; charset=iso-8859-16", "Șș"},
      {"N\xA1\xBD\xFF\xA4", "text/plain; charset=Latin6", "N\xC4\x84\xE2\x80\x95\xC4\xB8\xC4\xAA"},
      {"w\xA1\xA2\xD0\xFF\xA6", "text/plain; charset=iso8859-14",
       "w\xE1\xB8\x82\xE1\xB8\x83\xC5\xB4\xC3\xBF\xE1\xB8\x8A"},
      {"\x82\xA0\x82\xA2", "text/plain; charset=shift_jis", "あい"},
      {"\xC4\xE3\xBA\xC3", "text/plain; charset=gbk", "你好"},
      {"\xB0\xA1", "text/plain; charset=euc-kr", "가"},
      {"\x81\x9D", "text/plain; charset=windows-1252", "\xC2\x81\xC2\x9D"},
      {"\x41\xFF", "text/plain; charset=x-user-defined", "A\xEF\x9F\xBF"},
      // macintosh as the standard's table has it, its one private-use character (0xF0) included.
      {"\xF0", "text/plain; charset=macintosh", "\xEF\xA3\xBF"},
      {high_half, "text/plain; charset=x-mac-roman",
       "ÄÅÇÉÑÖÜáàâäãåçéèêëíìîïñóòôöõúùûü†°¢£§•¶ß®©™´¨≠ÆØ∞±≤≥¥µ∂∑∏π∫ªºΩæø¿¡¬√ƒ≈∆«»…\xC2\xA0"
       "ÀÃÕŒœ–—“”‘’÷◊ÿŸ⁄€‹›ﬁﬂ‡·‚„‰ÂÊÁËÈÍÎÏÌÓÔ\xEF\xA3\xBF"
       "ÒÚÛÙıˆ˜¯˘˙˚¸˝˛ˇ"},
      {"abc", "text/plain; charset=iso-2022-kr", "\xEF\xBF\xBD"},
      {"", "text/plain; charset=iso-2022-kr", ""},
      // Undecodable sequences become U+FFFD, never U+001A.
      {"a\x82 z", "text/plain; charset=shift_jis", "a\xEF\xBF\xBD z"},
      {std::string("A\0\x00\xD8", 4), "text/plain; charset=utf-16le", "A\xEF\xBF\xBD"},
      {std::string("A\0B", 3), "text/plain; charset=utf-16le", "A\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_body_text(c.bytes, c.content_type), c.text) << c.content_type;
}

TEST(BodyText, FirstCharactersCountsScalarValues) {
  // The count is in code points, so the four-byte emoji counts as one. A count past the end
  // returns the whole text, and empty text stays empty.
  EXPECT_EQ(first_characters("aç😀b", 3), "aç😀");
  EXPECT_EQ(first_characters("ab", 200), "ab");
  EXPECT_EQ(first_characters("", 2), "");
}

}  // namespace
}  // namespace corvane::ai
