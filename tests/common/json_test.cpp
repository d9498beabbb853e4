#include <gtest/gtest.h>

#include "common/json.h"
#include "common/json_read.h"
#include "common/text.h"

namespace corvane::json {
namespace {

using corvane::is_valid_utf8;
using namespace std::string_view_literals;

TEST(JsonParse, KeepsMemberOrderDuplicatesAndNumberText) {
  auto v = parse(R"({"b": 1.50, "a": [1e3, -0, 18446744073709551616], "b": {"x": null}})");
  ASSERT_TRUE(v.ok()) << v.error();
  const auto& m = v.value().members();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].first, "b");
  EXPECT_EQ(m[0].second.text(), "1.50");
  EXPECT_EQ(m[1].second.items()[0].text(), "1e3");
  EXPECT_EQ(m[1].second.items()[1].text(), "-0");
  EXPECT_EQ(m[1].second.items()[2].text(), "18446744073709551616");
  EXPECT_EQ(m[2].first, "b");
  EXPECT_EQ(write_compact(v.value()), R"({"b":1.50,"a":[1e3,-0,18446744073709551616],"b":{"x":null}})");
}

TEST(JsonParse, RejectsWithPosition) {
  struct Case {
    std::string_view text;
    const char* suffix;
  } cases[] = {
      {"", " at line 1 column 0"},
      {"{\"a\": 1,\n  \"b\": }", " at line 2 column 8"},
      {"[1, 2] x", " at line 1 column 8"},
      {"{\"a\": 01}", " at line 1 column 8"},
      {"\"\xff\"", " at line 1 column 2"},
      {"\xEF\xBB\xBF{}", " at line 1 column 1"},
      // Only JSON white space may follow the value; the lexer would end the input at a NUL byte.
      {"{}\0"sv, " at line 1 column 3"},
      {"[1]\n\0garbage"sv, " at line 2 column 1"},
      {"\"a\" \0 "sv, " at line 1 column 5"},
      {"[1,\0 2]"sv, " at line 1 column 4"},
      {"\"a\0b\""sv, " at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_TRUE(v.error().ends_with(c.suffix)) << c.text << " -> " << v.error();
  }
}

TEST(JsonParse, ErrorTextsAreCleanUtf8) {
  for (const char* text : {"1e", "\"a\xff", "[\xc3", "nul"}) {
    auto v = parse(text);
    ASSERT_FALSE(v.ok()) << text;
    EXPECT_EQ(v.error().find("[json.exception"), std::string::npos) << v.error();
    EXPECT_EQ(v.error().find("parse error at"), std::string::npos) << v.error();
    EXPECT_TRUE(is_valid_utf8(v.error())) << v.error();
  }
}

TEST(JsonParse, NumbersBeyondADoubleKeepTheirText) {
  const std::string long_integer = "-" + std::string(400, '9');
  const std::string text = "[1e400, -1E+400, 1.5e999, " + long_integer + ", 1e-400, 1.7976931348623157e308, " +
                           "{\"a\": 2e308}, \"1e400\"]";
  auto v = parse(text);
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(write_compact(v.value()), "[1e400,-1E+400,1.5e999," + long_integer +
                                          ",1e-400,1.7976931348623157e308,{\"a\":2e308},\"1e400\"]");
  const auto& items = v.value().items();
  EXPECT_EQ(items[0].end_offset(), 6u);
  EXPECT_EQ(items[3].end_offset(), text.find(long_integer) + long_integer.size());
  // Only well-formed numbers: what follows such a number is still checked.
  for (const char* bad : {"[1e400 2]", "[1e400e5]", "[01e400]", "{1e400: 1}", "[1e400,]", "1e400x"}) {
    auto r = parse(bad);
    EXPECT_FALSE(r.ok()) << bad;
    if (!r.ok()) {
      EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
    }
  }
}

TEST(JsonParse, KeepRuleSkipsAndHollowsWithoutLimits) {
  std::string deep;
  for (int i = 0; i < 50'000; ++i) deep += "[{\"k\":";
  deep += "1e400";
  for (int i = 0; i < 50'000; ++i) deep += "}]";
  const std::string text = "{\"keep\": [1, 2], \"skip\": " + deep + ", \"hollow\": {\"a\": " + deep +
                           "}, \"list\": [1, " + deep + ", 3, " + deep + "], \"n\": 5}";
  KeepRule keep = [](std::span<Value* const> containers, const std::string& key, std::size_t index) {
    if (containers.size() == 1) return key == "skip" ? Keep::skip : key == "hollow" ? Keep::hollow : Keep::whole;
    if (containers.back()->is_array() && containers.size() == 2) return index == 1 ? Keep::hollow : index == 3 ? Keep::skip : Keep::whole;
    return Keep::whole;
  };
  auto v = parse(text, keep);
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(write_compact(v.value()), R"({"keep":[1,2],"hollow":{},"list":[1,[],3],"n":5})");
  const Value& list = *v.value().find("list");
  EXPECT_EQ(list.item_count(), 4u);
  EXPECT_EQ(list.items()[1].end_offset(), text.find(", 3, ") );
  EXPECT_EQ(v.value().find("hollow")->end_offset(), text.find(", \"list\""));
  // Without a rule the same text is too deep.
  EXPECT_NE(parse(text).error().find("recursion limit exceeded"), std::string::npos);
  // What is not kept is still checked.
  auto bad = parse("{\"skip\": [1, {\"a\" 2}]}", keep);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().ends_with(" at line 1 column 19")) << bad.error();
}

TEST(JsonWrite, PrettyMembersWithoutATree) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "[";
  deep += "1e400";
  for (int i = 0; i < 300; ++i) deep += "]";
  const std::string text = R"({"a": {"x": [1.50, {}, []], "y": "\u00e9\n"}, "a": -1E+999, "b": )" + deep + "}";
  auto members = pretty_members(text, 1 << 20);
  ASSERT_TRUE(members.ok()) << members.error();
  ASSERT_EQ(members.value().size(), 3u);
  EXPECT_EQ(members.value()[0].key, "a");
  EXPECT_EQ(members.value()[0].text,
            "{\n    \"x\": [\n      1.50,\n      {},\n      []\n    ],\n    \"y\": \"\xC3\xA9\\n\"\n  }");
  EXPECT_EQ(members.value()[1].text, "-1E+999");
  const std::string& b = members.value()[2].text;
  EXPECT_TRUE(b.starts_with("[\n    [\n      [")) << b.substr(0, 40);
  EXPECT_NE(b.find("\n" + std::string(2 * 301, ' ') + "1e400\n" + std::string(2 * 300, ' ') + "]"), std::string::npos);
  EXPECT_TRUE(b.ends_with("\n    ]\n  ]"));
  auto parsed = parse(R"({"a": {"x": [1.50, {}, []], "y": "\u00e9\n"}})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ("{\n  \"a\": " + members.value()[0].text + "\n}", write_pretty(parsed.value()));

  // Containers from a given depth on are written compactly: the values of the members from level 2,
  // what those values hold from level 3.
  auto compact = pretty_members(text, 1 << 20, std::nullopt, 2);
  ASSERT_TRUE(compact.ok()) << compact.error();
  EXPECT_EQ(compact.value()[0].text, "{\"x\":[1.50,{},[]],\"y\":\"\xC3\xA9\\n\"}");
  EXPECT_EQ(compact.value()[2].text, deep);
  auto inner = pretty_members(text, 1 << 20, "b", 3);
  ASSERT_TRUE(inner.ok()) << inner.error();
  ASSERT_EQ(inner.value().size(), 2u);
  EXPECT_EQ(inner.value()[0].text, "{\n    \"x\": [1.50,{},[]],\n    \"y\": \"\xC3\xA9\\n\"\n  }");
  EXPECT_EQ(pretty_members(text, 1 << 20, std::nullopt, 1).value()[0].text, compact.value()[0].text);

  EXPECT_TRUE(pretty_members("{}", 10).value().empty());
  EXPECT_FALSE(pretty_members(text, 1000).ok());  // past the limit
  EXPECT_FALSE(pretty_members("[1]", 1000).ok());
  EXPECT_FALSE(pretty_members("{\"a\": [1,]}", 1000).ok());
}

TEST(JsonParse, StreamedValuesAreHandedOverAndDropped) {
  std::vector<std::string> seen;
  StreamTake take = [&](std::span<Value* const> containers, const std::string& key, Value& v) {
    seen.push_back(std::to_string(containers.size()) + " " + key + "=" + write_compact(v));
  };
  auto top = parse_streamed(R"({"a": [1, {"b": 2}], "c": "x", "a": null})", 1, take);
  ASSERT_TRUE(top.ok()) << top.error();
  EXPECT_EQ(seen, (std::vector<std::string>{R"(1 a=[1,{"b":2}])", R"(1 c="x")", "1 a=null"}));
  EXPECT_EQ(write_compact(top.value()), "{}");

  // Two levels down: the containers above stay, without the values handed over.
  seen.clear();
  auto two = parse_streamed(R"([[1, 2], {"k": [3]}, 4])", 2, take);
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(seen, (std::vector<std::string>{"2 =1", "2 =2", "2 k=[3]"}));
  EXPECT_EQ(write_compact(two.value()), "[[],{},4]");

  // A failure of the receiver ends the parse at the value's position.
  auto failing = parse_streamed("[1,\n 22, 3]", 1, [](std::span<Value* const>, const std::string&, Value& v) {
    if (v.text() == "22") fail_at(v, "bad");
  });
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.error(), "bad at line 2 column 3");
  // Values handed over before a syntax error or a NUL byte do not make the text valid.
  EXPECT_FALSE(parse_streamed("[1, 2", 1, take).ok());
  EXPECT_FALSE(parse_streamed("[1]\0"sv, 1, take).ok());
}

TEST(JsonParse, RefusesDeepNesting) {
  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto v = parse(deep);
  ASSERT_FALSE(v.ok());
  EXPECT_NE(v.error().find("recursion limit exceeded"), std::string::npos);
  std::string ok(100, '[');
  ok += std::string(100, ']');
  EXPECT_TRUE(parse(ok).ok());
}

TEST(JsonWrite, PrettyFormMatchesTheDataFiles) {
  auto v = parse(R"({"k":{"pid":1,"tags":[],"o":{},"s":"a\"\\\u0001\n/é"},"l":[true,null]})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(write_pretty(v.value()),
            "{\n"
            "  \"k\": {\n"
            "    \"pid\": 1,\n"
            "    \"tags\": [],\n"
            "    \"o\": {},\n"
            "    \"s\": \"a\\\"\\\\\\u0001\\n/é\"\n"
            "  },\n"
            "  \"l\": [\n"
            "    true,\n"
            "    null\n"
            "  ]\n"
            "}");
  EXPECT_EQ(write_pretty(Value::array()), "[]");
}

TEST(JsonWrite, Float32IsShortestRoundTripText) {
  EXPECT_EQ(Value::float32(0.1f).text(), "0.1");
  EXPECT_EQ(Value::float32(12.5f).text(), "12.5");
  EXPECT_EQ(Value::float32(0.0f).text(), "0");
  EXPECT_TRUE(Value::float32(std::numeric_limits<float>::infinity()).is_null());
  EXPECT_TRUE(Value::float32(std::numeric_limits<float>::quiet_NaN()).is_null());
}

struct Entry {
  std::uint32_t pid;
  std::optional<std::uint16_t> port;
  std::string cmd;
};

Entry read_entry(const Value& v) {
  RecordFields f(v, "Entry", {"pid", "port", "cmd"});
  return Entry{read_u32(f.required(0)), read_optional(f.get(1), read_u16), read_string(f.required(2))};
}

TEST(JsonRead, RecordsInObjectAndArrayForm) {
  auto a = read_text(R"({"cmd":"x","extra":[1,{"y":2}],"pid":7})", read_entry);
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a.value().pid, 7u);
  EXPECT_FALSE(a.value().port.has_value());
  auto b = read_text(R"([7, null, "x"])", read_entry);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b.value().cmd, "x");
  auto c = read_text(R"({"pid":7,"port":null,"cmd":"x"})", read_entry);
  ASSERT_TRUE(c.ok());
  EXPECT_FALSE(c.value().port.has_value());
}

TEST(JsonRead, RejectionTexts) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"port":1,"cmd":"x"})", "missing field `pid` at line 1 column 20"},
      {R"({"pid":1,"pid":2,"cmd":"x"})", "duplicate field `pid` at line 1 column 16"},
      {R"({"pid":"1","cmd":"x"})", "invalid type: string \"1\", expected u32 at line 1 column 10"},
      {R"({"pid":-1,"cmd":"x"})", "invalid value: integer `-1`, expected u32 at line 1 column 9"},
      {R"({"pid":4294967296,"cmd":"x"})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {R"({"pid":1.0,"cmd":"x"})", "invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
      {R"({"pid":1e2,"cmd":"x"})", "invalid type: floating point `1e2`, expected u32 at line 1 column 10"},
      {R"({"pid":1,"port":65536,"cmd":"x"})", "invalid value: integer `65536`, expected u16 at line 1 column 21"},
      {R"({"pid":1,"cmd":null})", "invalid type: null, expected a string at line 1 column 19"},
      {R"([1,null])", "invalid length 2, expected struct Entry with 3 elements at line 1 column 8"},
      {R"([1,null,"x",4])", "invalid length 4, expected struct Entry with 3 elements at line 1 column 14"},
      {R"("x")", "invalid type: string \"x\", expected struct Entry at line 1 column 3"},
      {R"(true)", "invalid type: boolean `true`, expected struct Entry at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = read_text(c.text, read_entry);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(JsonRead, OneFieldRecordArrayLengthIsSingular) {
  auto read = [](const Value& v) {
    RecordFields f(v, "Wrapper", {"items"});
    return f.required(0).items().size();
  };
  auto r = read_text("[1,2]", read);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid length 2, expected struct Wrapper with 1 element at line 1 column 5");
}

TEST(JsonRead, ValueReadingHasNoPosition) {
  auto v = parse(R"({"pid":true,"cmd":"x"})");
  ASSERT_TRUE(v.ok());
  auto r = read_value(v.value(), read_entry);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid type: boolean `true`, expected u32");
}

TEST(JsonRead, Variants) {
  auto read = [](const Value& v) { return read_variant(v, {"node", "python", "docker", "ai_agent"}); };
  EXPECT_EQ(read_text(R"("docker")", read).value(), 2u);
  EXPECT_EQ(read_text(R"({"ai_agent":null})", read).value(), 3u);
  EXPECT_EQ(read_text(R"("Node")", read).error(),
            "unknown variant `Node`, expected one of `node`, `python`, `docker`, `ai_agent` at line 1 column 6");
  EXPECT_FALSE(read_text(R"({"node":1})", read).ok());
  EXPECT_FALSE(read_text(R"({"node":null,"python":null})", read).ok());
  EXPECT_FALSE(read_text(R"(3)", read).ok());
}

}  // namespace
}  // namespace corvane::json
