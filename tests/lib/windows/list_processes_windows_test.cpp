// list_processes through the dispatcher under Windows: programs named like Node.js and Python
// (the helper program under those names) started in folders the test chose are listed with their
// command lines and folders.
#include <gtest/gtest.h>
#include <windows.h>

#include "common/json.h"
#include "lib/dispatch_support.h"
#include "lib/dispatcher.h"
#include "support/temp_dir.h"
#include "support/windows_child.h"

namespace corvane {
namespace {

// Checks that list_processes, called through the dispatcher, reports two helper programs copied as
// node.exe and python.exe. Each row must carry the command line, folder, parent and memory the
// test set up. row_of returns the reply row whose pid field, read as text, equals the given pid,
// or nullptr.
const json::Value* row_of(const json::Value& rows, std::uint32_t pid) {
  for (const auto& row : rows.items()) {
    const json::Value* p = row.find("pid");
    if (p != nullptr && p->text() == std::to_string(pid)) return &row;
  }
  return nullptr;
}

TEST(ListProcessesWindows, ListsNodeAndPythonProgramsWithCommandLineAndFolder) {
  testing::TempDir bin;
  testing::TempDir projects;
  const auto web = projects / "web app";
  const auto api = projects / "api";
  std::filesystem::create_directory(web);
  std::filesystem::create_directory(api);
  const auto node = testing::copy_test_child(bin.path(), L"node.exe");
  const auto python = testing::copy_test_child(bin.path(), L"python.exe");
  // Set before both programs start, so each inherits it.
  testing::ScopedEnvironment sleep(L"CORVANE_FAKE_SLEEP_MS", L"60000");
  // The folder name contains a space, and the quoted script argument appears unquoted in the
  // expected command below.
  testing::StartedProgram server(node, L"node \"src\\server.js\" --port 3000", web);
  testing::StartedProgram worker(python, L"python -m uvicorn main:app", api);

  testing::ReplyBox box;
  dispatch_command(testing::make_call("list_processes", "{}", box));
  // The dispatcher replies through the box; the test waits up to 60 seconds for exactly one reply.
  auto replies = box.wait_for(1, std::chrono::seconds(60));
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_TRUE(replies[0].ok) << replies[0].error;
  const json::Value& rows = replies[0].value;
  ASSERT_TRUE(rows.is_array());

  struct Expected {
    std::uint32_t pid;
    const char* kind;
    const char* name;
    std::string command;
    std::filesystem::path folder;
  } expected[] = {
      {server.pid(), "node", "node.exe", "node src\\server.js --port 3000", web},
      {worker.pid(), "python", "python.exe", "python -m uvicorn main:app", api},
  };
  for (const auto& e : expected) {
    const json::Value* row = row_of(rows, e.pid);
    ASSERT_NE(row, nullptr) << e.name << " is missing from " << json::write_compact(rows);
    EXPECT_EQ(row->find("id")->text(), "proc-" + std::to_string(e.pid));
    EXPECT_EQ(row->find("kind")->text(), e.kind);
    // Neither program was started through the dispatcher, and each row says untracked.
    EXPECT_EQ(row->find("origin")->text(), "untracked");
    EXPECT_EQ(row->find("name")->text(), e.name);
    EXPECT_EQ(row->find("command")->text(), e.command);
    EXPECT_EQ(std::filesystem::path(row->find("folder")->text()), e.folder);
    // The test process started both programs, so its id is each row's parent.
    EXPECT_EQ(row->find("parent_pid")->text(), std::to_string(GetCurrentProcessId()));
    EXPECT_GT(std::stoull(row->find("memory_bytes")->text()), 0u);
  }
}

}  // namespace
}  // namespace corvane
