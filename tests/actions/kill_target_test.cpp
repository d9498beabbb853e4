// Reading kill requests, writing their results, and the never-kill list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/kill.h"
#include "common/json.h"
#include "common/json_read.h"

namespace corvane {
namespace {

// Reads through json::read_text with read_kill_target_list, so a failure comes back as the
// reader's text followed by " at line L column C", which is what the rejection tests below compare
// against.
Result<std::vector<KillTarget>> read_targets(std::string_view text) {
  return json::read_text(text, read_kill_target_list);
}

// Both forms must give the same target. The object form is read by key and skips unknown keys such
// as "extra". The array form is read by position.
TEST(KillTargetReading, ObjectAndArrayFormsReadAlike) {
  auto from_object = read_targets(
      R"([{"name":"node.exe","kind":"node","pid":42,"folder":"C:\\app","registry_key":"C:\\app",)"
      R"("container_id":null,"memory_bytes":18446744073709551615,"extra":[1]}])");
  // The array form has seven positions: kind, pid, container_id, the two folder texts, name and
  // memory_bytes. 18446744073709551615 is 2^64−1, the largest u64, so memory_bytes must be read
  // without overflow.
  auto from_array = read_targets(R"([["node",42,null,"C:\\app","C:\\app","node.exe",18446744073709551615]])");
  for (const auto* read : {&from_object, &from_array}) {
    ASSERT_TRUE(read->ok()) << read->error();
    ASSERT_EQ(read->value().size(), 1u);
    const KillTarget& t = read->value()[0];
    EXPECT_EQ(t.kind, Kind::node);
    EXPECT_EQ(t.pid, 42u);
    EXPECT_EQ(t.container_id, std::nullopt);
    EXPECT_EQ(t.registry_key, "C:\\app");
    EXPECT_EQ(t.folder, "C:\\app");
    EXPECT_EQ(t.name, "node.exe");
    EXPECT_EQ(t.memory_bytes, 18446744073709551615ull);
  }
}

// started_at_epoch has no position in the seven-element array form, so only an object can carry
// it.
TEST(KillTargetReading, TheStartTimeComesInTheObjectFormOnly) {
  auto read = read_targets(R"([{"kind":"node","name":"a","pid":7,"started_at_epoch":1765400000},)"
                           R"({"kind":"node","name":"b","pid":8,"started_at_epoch":null},)"
                           R"({"kind":"node","name":"c","pid":9},)"
                           R"(["node",10,null,null,null,"d",null]])");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value()[0].started_at_epoch, 1765400000u);
  // Rows 1 to 3 cover an explicit null, an absent key and the array form. Each must give nullopt.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(read.value()[i].started_at_epoch, std::nullopt) << i;

  // The column points at the last character of the offending value. For example, "-5" takes
  // columns 47 and 48, so the error reports column 48.
  const std::pair<const char*, const char*> rejected[] = {
      {R"([{"kind":"node","name":"x","started_at_epoch":-5}])",
       "invalid value: integer `-5`, expected u64 at line 1 column 48"},
      {R"([{"kind":"node","name":"x","started_at_epoch":"1765400000"}])",
       "invalid type: string \"1765400000\", expected u64 at line 1 column 58"},
      {R"([{"kind":"node","name":"x","started_at_epoch":1,"started_at_epoch":2}])",
       "duplicate field `started_at_epoch` at line 1 column 68"},
  };
  for (const auto& [text, error] : rejected) {
    auto failed = read_targets(text);
    ASSERT_FALSE(failed.ok()) << text;
    EXPECT_EQ(failed.error(), error) << text;
  }
}

// A kind may be a plain string or an object with one key and a null value. A docker row without a
// pid keeps pid empty, and "[]" gives an empty list rather than an error.
TEST(KillTargetReading, KindsAsTextOrSingleKeyObject) {
  auto read = read_targets(R"([{"kind":{"docker":null},"name":"c","container_id":"abc"},)"
                           R"({"kind":"python","name":"p"},{"kind":"ai_agent","name":"a"}])");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value()[0].kind, Kind::docker);
  EXPECT_EQ(read.value()[0].container_id, "abc");
  EXPECT_EQ(read.value()[0].pid, std::nullopt);
  EXPECT_EQ(read.value()[1].kind, Kind::python);
  EXPECT_EQ(read.value()[2].kind, Kind::ai_agent);
  auto empty = read_targets("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());
}

// Variant names are case-sensitive, so "Docker" fails. Pid must fit a u32: 4294967296 is 2^32, one
// past the largest value. The array form needs exactly seven elements, and a top-level object is
// refused because a sequence is expected.
TEST(KillTargetReading, RejectionsNameTheFault) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"kind":"node","name":"x"})", "invalid type: map, expected a sequence at line 1 column 26"},
      {R"([{"kind":"Docker","name":"x"}])",
       "unknown variant `Docker`, expected one of `node`, `python`, `docker`, `ai_agent` at line 1 column 17"},
      {R"([{"kind":"java","name":"x"}])",
       "unknown variant `java`, expected one of `node`, `python`, `docker`, `ai_agent` at line 1 column 15"},
      {R"([{"name":"x"}])", "missing field `kind` at line 1 column 13"},
      {R"([{"kind":"node"}])", "missing field `name` at line 1 column 16"},
      {R"([{"kind":"node","name":null}])", "invalid type: null, expected a string at line 1 column 27"},
      {R"([{"kind":"node","name":"x","pid":-1}])", "invalid value: integer `-1`, expected u32 at line 1 column 35"},
      {R"([{"kind":"node","name":"x","pid":1.5}])",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 36"},
      {R"([{"kind":"node","name":"x","pid":4294967296}])",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 43"},
      {R"([{"kind":"node","name":"x","name":"y"}])", "duplicate field `name` at line 1 column 37"},
      {R"([["node",1,null,null,null,"x"]])",
       "invalid length 6, expected struct KillTarget with 7 elements at line 1 column 30"},
      {R"([["node",1,null,null,null,"x",null,null]])",
       "invalid length 8, expected struct KillTarget with 7 elements at line 1 column 40"},
      {R"([{"kind":"node","name":"ok"},7])", "invalid type: integer `7`, expected struct KillTarget at line 1 column 30"},
  };
  for (const auto& c : cases) {
    auto read = read_targets(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

// Results are written in vector order as name/ok/error objects. Error text is copied unchanged,
// including quotes and "\r\n". failed_kill_job supplies the name "desconhecido" and adds a prefix
// to its message.
TEST(KillResults, WrittenCompactInRequestOrder) {
  const std::vector<KillResult> results{
      {"node.exe", true, std::nullopt},
      {"api", false, "ERRO: processo \"7\" nao encontrado.\r\n"},
      failed_kill_job("thread ended"),
  };
  EXPECT_EQ(json::write_compact(write_kill_results(results)),
            R"([{"name":"node.exe","ok":true,"error":null},)"
            R"({"name":"api","ok":false,"error":"ERRO: processo \"7\" nao encontrado.\r\n"},)"
            R"({"name":"desconhecido","ok":false,"error":"tarefa de kill falhou: thread ended"}])");
  EXPECT_EQ(json::write_compact(write_kill_results({})), "[]");
}

// Only pid and parent_pid are set; ancestor_chain reads no other field.
platform::ProcessInfo process(std::uint32_t pid, std::optional<std::uint32_t> parent) {
  platform::ProcessInfo p;
  p.pid = pid;
  p.parent_pid = parent;
  return p;
}

// The walk starts at the given pid and follows parent_pid through the table. It stops at pid 1,
// whose parent is empty. Pid 99 is a child of 30, not an ancestor, so it never appears.
TEST(NeverKillList, FollowsParentLinks) {
  const std::vector<platform::ProcessInfo> table{process(1, std::nullopt), process(10, 1), process(20, 10),
                                                 process(30, 20), process(99, 30)};
  EXPECT_EQ(ancestor_chain(30, table), (std::vector<std::uint32_t>{30, 20, 10, 1}));
  // A parent that has exited is still listed; the walk ends there.
  EXPECT_EQ(ancestor_chain(40, {process(40, 555)}), (std::vector<std::uint32_t>{40, 555}));
  // Not in the table at all: only the program itself.
  EXPECT_EQ(ancestor_chain(7, table), (std::vector<std::uint32_t>{7}));
}

// Builds a single line of 100 processes in which each pid's parent is pid−1.
TEST(NeverKillList, StopsAtTheProgramAnd64Ancestors) {
  std::vector<platform::ProcessInfo> chain;
  for (std::uint32_t pid = 1; pid <= 100; ++pid) {
    chain.push_back(process(pid, pid == 1 ? std::nullopt : std::optional<std::uint32_t>(pid - 1)));
  }
  // The cap is the program plus 64 ancestors, 65 entries. Starting from 100, the last kept pid is
  // 100−64 = 36.
  auto list = ancestor_chain(100, chain);
  ASSERT_EQ(list.size(), 65u);
  EXPECT_EQ(list.front(), 100u);
  EXPECT_EQ(list.back(), 36u);
  // A loop of parent links only fills the list up to the cap.
  auto looped = ancestor_chain(5, {process(5, 6), process(6, 5)});
  EXPECT_EQ(looped.size(), 65u);
  EXPECT_EQ(looped[0], 5u);
  EXPECT_EQ(looped[1], 6u);
  EXPECT_EQ(looped[2], 5u);
}

}  // namespace
}  // namespace corvane
