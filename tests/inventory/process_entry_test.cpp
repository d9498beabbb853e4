/*
 * Checks the process-entry helpers. classify_process_name maps an executable name to a Kind or to
 * nothing, and kind_name and origin_name give each enum's text. read_kind accepts only those texts
 * from JSON. write_process_entry and write_process_entries build the JSON rows. The row tests fix
 * all sixteen keys in one order, a null for each unset optional and an empty array for no ports.
 * The last test pins cpu_percent to the shortest text of its 32-bit float, or null when it is not
 * finite.
 */
#include "inventory/process_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/json_read.h"

namespace corvane {
namespace {

TEST(ProcessEntry, ClassifiesTheSixteenNamesIgnoringAsciiCase) {
  struct Case {
    const char* name;
    std::optional<Kind> kind;
  };
  // Only these exact names match, after folding ASCII case alone. cursor and gemini match only
  // with .exe. Versioned names, pythonw, a trailing space, the empty string and nodeXexe, where
  // the dot is a letter, all give nullopt.
  const Case cases[] = {
      {"node", Kind::node},          {"node.exe", Kind::node},         {"NODE.EXE", Kind::node},
      {"Node.Exe", Kind::node},      {"python", Kind::python},         {"python3", Kind::python},
      {"Python3", Kind::python},     {"python.exe", Kind::python},     {"python3.exe", Kind::python},
      {"claude", Kind::ai_agent},    {"claude.exe", Kind::ai_agent},   {"codex", Kind::ai_agent},
      {"codex.exe", Kind::ai_agent}, {"aider", Kind::ai_agent},        {"aider.exe", Kind::ai_agent},
      {"opencode", Kind::ai_agent},  {"OpenCode.exe", Kind::ai_agent}, {"cursor.exe", Kind::ai_agent},
      {"gemini.exe", Kind::ai_agent}, {"node64.exe", std::nullopt},     {"pythonw.exe", std::nullopt},
      {"python3.12.exe", std::nullopt}, {"python3.11", std::nullopt},   {"gemini", std::nullopt},
      {"cursor", std::nullopt},      {"bun.exe", std::nullopt},        {"node ", std::nullopt},
      {"", std::nullopt},            {"nodeXexe", std::nullopt},
      // Look-alikes are other characters: a one-dot leader is not ".", a capital I with a dot
      // does not fold into "i".
      {"codex\xE2\x80\xA4" "exe", std::nullopt}, {"a\xC4\xB0" "der", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_process_name(c.name), c.kind) << c.name;
}

TEST(ProcessEntry, KindAndOriginNames) {
  EXPECT_EQ(kind_name(Kind::node), "node");
  EXPECT_EQ(kind_name(Kind::python), "python");
  EXPECT_EQ(kind_name(Kind::docker), "docker");
  EXPECT_EQ(kind_name(Kind::ai_agent), "ai_agent");
  EXPECT_EQ(origin_name(EntryOrigin::registered), "registered");
  EXPECT_EQ(origin_name(EntryOrigin::untracked), "untracked");
}

TEST(ProcessEntry, ReadKindAcceptsTheNamesOnly) {
  // read_text parses the JSON text and hands the value to read_kind, which maps a known name to
  // its enum value.
  auto ok = json::read_text("\"ai_agent\"", read_kind);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), Kind::ai_agent);
  auto bad = json::read_text("\"bun\"", read_kind);
  ASSERT_FALSE(bad.ok());
  // The error quotes the rejected text, lists the four accepted names in enum order and ends with
  // the position in the input.
  EXPECT_EQ(bad.error(),
            "unknown variant `bun`, expected one of `node`, `python`, `docker`, `ai_agent` at line 1 column 5");
}

TEST(ProcessEntry, WritesAProcessRowWithAllSixteenKeysInOrder) {
  ProcessEntry e;
  e.id = "proc-4242";
  e.kind = Kind::node;
  e.origin = EntryOrigin::registered;
  e.pid = 4242;
  e.name = "node.exe";
  e.folder = "C:\\Dev\\App";
  e.command = "npm run \"dev\"";
  e.ports = {3000, 3001};
  e.started_at_epoch = 1700000000;
  e.started_label = "2024-01-01 10:00";
  e.log_path = "C:\\Dev\\App\\dev.log";
  e.registry_key = "C:\\Dev\\App\\";
  // 12.5 is exact in a float, so it is written as 12.5.
  e.cpu_percent = 12.5f;
  e.memory_bytes = 123456789;
  e.parent_pid = 1;
  // Strings are JSON-escaped, so every backslash in folder, log_path and registry_key doubles and
  // the quotes in command gain a backslash. container_id, never set here, is still written as
  // null, between pid and name.
  EXPECT_EQ(json::write_compact(write_process_entry(e)),
            "{\"id\":\"proc-4242\",\"kind\":\"node\",\"origin\":\"registered\",\"pid\":4242,"
            "\"container_id\":null,\"name\":\"node.exe\",\"folder\":\"C:\\\\Dev\\\\App\","
            "\"command\":\"npm run \\\"dev\\\"\",\"ports\":[3000,3001],\"started_at_epoch\":1700000000,"
            "\"started_label\":\"2024-01-01 10:00\",\"log_path\":\"C:\\\\Dev\\\\App\\\\dev.log\","
            "\"registry_key\":\"C:\\\\Dev\\\\App\\\\\",\"cpu_percent\":12.5,\"memory_bytes\":123456789,"
            "\"parent_pid\":1}");
}

TEST(ProcessEntry, WritesAContainerRowWithNullsAndAnEmptyPortList) {
  ProcessEntry e;
  e.id = "docker-abc";
  e.kind = Kind::docker;
  e.origin = EntryOrigin::untracked;
  e.container_id = "abc";
  e.name = "web";
  e.command = "nginx";
  e.started_label = "Up 2 hours";
  // A container row has a container_id and no pid. Every unset optional is written as null, while
  // ports stays an empty array and is not null.
  EXPECT_EQ(json::write_compact(write_process_entries({e})),
            "[{\"id\":\"docker-abc\",\"kind\":\"docker\",\"origin\":\"untracked\",\"pid\":null,"
            "\"container_id\":\"abc\",\"name\":\"web\",\"folder\":null,\"command\":\"nginx\",\"ports\":[],"
            "\"started_at_epoch\":null,\"started_label\":\"Up 2 hours\",\"log_path\":null,"
            "\"registry_key\":null,\"cpu_percent\":null,\"memory_bytes\":null,\"parent_pid\":null}]");
  // An empty list is written as an empty JSON array.
  EXPECT_EQ(json::write_compact(write_process_entries({})), "[]");
}

TEST(ProcessEntry, CpuPercentIsTheShortestFloat32TextOrNull) {
  struct Case {
    float cpu;
    const char* text;
  };
  // Whole values are written without a decimal point (0, 400), and 99.99 is written as typed. NaN
  // and infinity have no JSON number form, so both become null.
  const Case cases[] = {
      {0.0f, "0"},
      {0.1f, "0.1"},  // not 0.10000000149011612
      {99.99f, "99.99"},
      {400.0f, "400"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    ProcessEntry e;
    e.cpu_percent = c.cpu;
    const json::Value v = write_process_entry(e);
    // find returns a pointer to the member, or null when it is absent. The ASSERT ends the case
    // before that pointer is dereferenced.
    const json::Value* cpu = v.find("cpu_percent");
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(json::write_compact(*cpu), c.text) << c.cpu;
  }
}

}  // namespace
}  // namespace corvane
