/*
 * Tests how a scan turns the process table, the registry and listening ports into rows. The
 * registry match cases pass one process at a time to build_process_rows to fix the order of the
 * rules: a pid match first, then the longest key that holds the working folder, then the longest
 * key found in the command line. A randomised test checks match_registry against reference_match,
 * which tries every key in turn. Row tests check which fields come from the process and which from
 * the registry, and how a container becomes a row. The scan_processes tests start real servers,
 * scripts and a zombie in temporary folders, with PATH changed, and check what a live scan lists.
 */
#include "inventory/scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>

#include "common/json.h"
#include "inventory/folder_rules.h"
#include "inventory/registry_match.h"
#include "support/child_process.h"
#include "support/path_override.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using corvane::testing::Child;
using corvane::testing::TempDir;

// Start time and memory come from the pid, so row tests can predict them: pid 50 gives a start of
// 1700000050 and 1050 bytes. The parent is always 1 unless a test resets it.
platform::ProcessInfo process(std::uint32_t pid, std::string name, std::optional<std::string> cwd,
                              std::vector<std::string> args) {
  platform::ProcessInfo p;
  p.pid = pid;
  p.parent_pid = 1;
  p.name = std::move(name);
  p.cwd = std::move(cwd);
  p.args = std::move(args);
  p.start_time = 1700000000 + pid;
  p.memory_bytes = 1000 + pid;
  p.cpu_percent = 1.5f;
  return p;
}

// The fields are pid, port, cmd, log and the started label. Entries built here have no port and no
// log.
RegistryEntry entry(std::uint32_t pid, std::string cmd = "npm run dev") {
  return RegistryEntry{pid, std::nullopt, std::move(cmd), std::nullopt, "hoje 10:00"};
}

// The matched key of the single row of `p`, or "-" when the row is untracked.
std::string matched_key(const platform::ProcessInfo& p, const RegistryMap& registry, char separator) {
  // The port map is empty and a single process is passed in, so there are zero rows or one. Zero
  // rows means the process name was filtered out.
  auto rows = build_process_rows({p}, registry, {}, separator);
  // "(no row)" tells a name the filter dropped apart from an untracked row, which gives "-".
  if (rows.size() != 1) return "(no row)";
  return rows[0].registry_key.value_or("-");
}

TEST(RegistryMatch, RulesInOrderWithWindowsFolders) {
  struct Case {
    const char* what;
    platform::ProcessInfo p;
    RegistryMap registry;
    const char* key;  // the matched key, "-" for untracked
  };
  // Key length is the raw byte count and ties go to the later key. For example "C:\Dev\App\\" (12
  // bytes) beats "c:\dev\app" (10 bytes) even though both fold to the same folder.
  const Case cases[] = {
      {"pid first, over a folder below another key",
       process(10, "node.exe", "C:\\Dev\\Other\\src", {"node", "x.js"}),
       {{"C:\\Dev\\Other", entry(99)}, {"by-pid", entry(10)}},
       "by-pid"},
      {"a stale entry matches whatever now has its pid",
       process(11, "python.exe", "D:\\elsewhere", {"python", "y.py"}), {{"C:\\Dev\\Old", entry(11)}}, "C:\\Dev\\Old"},
      {"two entries with the same pid: the first",
       process(12, "node.exe", std::nullopt, {}), {{"first", entry(12)}, {"second", entry(12)}}, "first"},
      {"the longer key wins and keeps its trailing backslash",
       process(13, "node.exe", "C:\\Dev\\App\\src", {}),
       {{"C:\\Dev\\App\\", entry(1)}, {"C:\\Dev", entry(2)}},
       "C:\\Dev\\App\\"},
      {"equal lengths: the later key",
       process(14, "node.exe", "C:\\Dev\\App", {}), {{"C:\\Dev\\App", entry(1)}, {"c:\\dev\\app", entry(2)}},
       "c:\\dev\\app"},
      {"length in bytes as read, before normalising",
       process(15, "node.exe", "C:\\Dev\\App", {}), {{"C:\\Dev\\App\\\\", entry(1)}, {"c:\\dev\\app", entry(2)}},
       "C:\\Dev\\App\\\\"},
      {"length in UTF-8 bytes: capital sharp s is three bytes, small two",
       process(16, "node.exe", "C:\\Dev\\\xC3\x9F", {}),
       {{"C:\\Dev\\\xE1\xBA\x9E", entry(1)}, {"c:\\dev\\\xC3\x9F", entry(2)}},
       "C:\\Dev\\\xE1\xBA\x9E"},
      {"folder rule: equal, or below with a backslash",
       process(17, "node.exe", "c:\\dev\\app\\", {}), {{"C:\\Dev\\App", entry(1)}}, "C:\\Dev\\App"},
      {"not a folder that merely begins like the key",
       process(18, "node.exe", "C:\\Dev\\Application", {"node", "server.js"}), {{"C:\\Dev\\App", entry(1)}}, "-"},
      {"forward slashes never match by folder",
       process(19, "node.exe", "C:\\Dev\\App", {"node", "server.js"}), {{"C:/Dev/App", entry(1)}}, "-"},
      {"but match a command line that holds them in any case",
       process(20, "node.exe", "C:\\Dev\\App", {"node", "C:/DEV/app/server.js"}), {{"C:/Dev/App", entry(1)}},
       "C:/Dev/App"},
      {"a project name in the command line",
       process(21, "node.exe", std::nullopt, {"npm", "run", "dev", "--prefix", "my-app"}),
       {{"My-App", entry(1)}},
       "My-App"},
      {"a folder candidate stops the command rule, even with a longer key",
       process(22, "node.exe", "C:\\Dev\\App", {"node", "C:\\Dev\\App\\very-long-name\\x.js"}),
       {{"C:\\Dev\\App", entry(1)}, {"C:\\Dev\\App\\very-long-name", entry(2)}},
       "C:\\Dev\\App"},
      {"no folder candidate: the command rule is tried",
       process(23, "node.exe", "D:\\tmp", {"node", "C:\\Dev\\App\\x.js"}), {{"C:\\Dev\\App", entry(1)}},
       "C:\\Dev\\App"},
      {"the command rule's longest key",
       process(24, "node.exe", std::nullopt, {"node", "C:\\Dev\\App\\x.js"}),
       {{"C:\\Dev\\App", entry(1)}, {"Dev", entry(2)}, {"C:\\Dev", entry(3)}},
       "C:\\Dev\\App"},
      {"an empty key or one of separators alone never matches",
       process(25, "node.exe", "C:\\", {"node", "\\\\server\\x.js"}), {{"", entry(1)}, {"\\/", entry(2)}, {"\\", entry(3)}},
       "-"},
      {"the name is not part of the command line",
       process(26, "node.exe", std::nullopt, {"x.js"}), {{"node.exe", entry(1)}}, "-"},
  };
  // Every case uses the backslash separator.
  for (const auto& c : cases) EXPECT_EQ(matched_key(c.p, c.registry, '\\'), c.key) << c.what;
}

// The forward slash separator is used here. The "/" key is made only of separators, so it never
// matches, which leaves the root folder untracked.
TEST(RegistryMatch, LinuxFolders) {
  RegistryMap registry = {{"/home/ana/app", entry(1)}, {"/home/ana/app/api/", entry(2)}, {"/", entry(3)}};
  // The "api/" key does not hold the web folder, so the shorter key is the only candidate.
  EXPECT_EQ(matched_key(process(30, "node", "/home/ana/app/web", {}), registry, '/'), "/home/ana/app");
  // Both keys hold this folder. The longer one wins and keeps its trailing slash.
  EXPECT_EQ(matched_key(process(31, "node", "/home/ana/app/api/src", {}), registry, '/'), "/home/ana/app/api/");
  // Only a separator after the key counts as a subfolder, so "application" does not fall under
  // "app".
  EXPECT_EQ(matched_key(process(32, "node", "/home/ana/application", {"node", "x"}), registry, '/'), "-");
  EXPECT_EQ(matched_key(process(33, "node", "/", {"node", "x"}), registry, '/'), "-");
  // A backslash is an ordinary character on this side.
  EXPECT_EQ(matched_key(process(34, "node", "/home/ana/app\\x", {"node"}), registry, '/'), "-");
}

// The match rules stated directly: every key tested in registry order.
std::optional<std::size_t> reference_match(const RegistryMap& registry, std::uint32_t pid,
                                           const std::optional<std::string>& cwd, const std::string& command,
                                           char separator) {
  // The pid rule is checked first. The earliest index wins when several entries share a pid.
  for (std::size_t i = 0; i < registry.size(); ++i) {
    if (registry[i].second.pid == pid) return i;
  }
  // The >= comparison lets a later key of equal byte length replace the earlier best, which
  // matches the "equal lengths: the later key" case.
  auto longest = [&](auto fits) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < registry.size(); ++i) {
      if (fits(registry[i].first) && (!best || registry[i].first.size() >= registry[*best].first.size())) best = i;
    }
    return best;
  };
  // The folder rule runs only when a working folder is known. Any folder candidate ends the
  // search, even when the command line holds a longer key.
  if (cwd) {
    const std::string folder = normalize_folder(*cwd);
    auto by_folder = longest([&](const std::string& key) { return folder_matches_key(folder, key, separator); });
    if (by_folder) return by_folder;
  }
  // The command line is normalised with the same function as folders, and then keys are searched
  // for inside it.
  const std::string line = normalize_folder(command);
  return longest([&](const std::string& key) { return command_contains_key(line, key); });
}

// Checks the grouped matcher against the plain rules. Any difference in the result for one query
// fails with that query's folder, command and group size.
TEST(RegistryMatch, AgreesWithTryingEveryKey) {
  // Short texts over a few letters, both separators, capitals and multi-byte letters give many
  // equal, nested and overlapping keys. The keys are matched in one group, in groups of a few keys
  // and in groups of one key each: the best candidate is the same whichever group holds it.
  const std::vector<std::string> pieces = {"a", "A", "b", "/", "\\", "\xC3\x89", "\xC3\xA9", "\xC3\x9F", "\xE1\xBA\x9E", " "};
  // The fixed seed gives the same registries and queries on every run.
  std::mt19937 random(20240501);
  auto text = [&](std::size_t max_pieces) {
    std::string t;
    // The piece count runs from 0 to max_pieces, so empty keys, empty folders and empty commands
    // all occur.
    std::size_t n = random() % (max_pieces + 1);
    for (std::size_t i = 0; i < n; ++i) t += pieces[random() % pieces.size()];
    return t;
  };
  for (char separator : {'\\', '/'}) {
    for (int round = 0; round < 15; ++round) {
      RegistryMap registry;
      // Entry pids lie in 0–499 and query pids in 0–999, so queries with a pid of 500 or more can
      // only match by folder or command.
      for (int i = 0; i < 60; ++i) registry.emplace_back(text(5), entry(static_cast<std::uint32_t>(random() % 500)));
      std::vector<std::optional<std::string>> cwds;
      std::vector<std::string> commands;
      std::vector<RegistryQuery> queries(100);
      for (auto& query : queries) {
        query.pid = static_cast<std::uint32_t>(random() % 1000);
        // About one query in four has no working folder, which exercises the path where only the
        // command rule applies.
        cwds.push_back(random() % 4 != 0 ? std::optional(text(8)) : std::nullopt);
        commands.push_back(text(30));
      }
      // Folders and commands are also kept in their own vectors, so reference_match gets exactly
      // the values the queries carry.
      for (std::size_t i = 0; i < queries.size(); ++i) {
        if (cwds[i]) queries[i].cwd = *cwds[i];
        queries[i].command_line = commands[i];
      }
      // Group sizes of 1 byte, 12 bytes and the registry's default must all give identical
      // matches.
      for (std::size_t group_bytes : {std::size_t{1}, std::size_t{12}, default_group_key_bytes(registry)}) {
        const auto matched = match_registry(registry, queries, separator, group_bytes);
        for (std::size_t i = 0; i < queries.size(); ++i) {
          ASSERT_EQ(matched[i], reference_match(registry, queries[i].pid, cwds[i], commands[i], separator))
              << "cwd " << cwds[i].value_or("(none)") << " command " << commands[i] << " groups of " << group_bytes << " bytes";
        }
      }
    }
  }
}

// Only recognised names become rows. The bun process is dropped even though it is registered and
// listens. Names match without regard to case, rows keep table order and their ids are proc-<pid>.
TEST(ScanRows, NameFilterComesFirst) {
  RegistryMap registry = {{"C:\\Dev\\App", entry(40)}};
  PortMap ports = {{40, {3000}}};
  std::vector<platform::ProcessInfo> table = {
      process(40, "bun.exe", "C:\\Dev\\App", {"bun", "dev"}), process(41, "pythonw.exe", std::nullopt, {}),
      process(42, "NODE.EXE", std::nullopt, {}), process(43, "Python3", std::nullopt, {}),
      process(44, "gemini", std::nullopt, {}), process(45, "claude", std::nullopt, {})};
  auto rows = build_process_rows(table, registry, ports, '\\');
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "proc-42");
  EXPECT_EQ(rows[0].kind, Kind::node);
  EXPECT_EQ(rows[1].id, "proc-43");
  EXPECT_EQ(rows[1].kind, Kind::python);
  EXPECT_EQ(rows[2].id, "proc-45");
  EXPECT_EQ(rows[2].kind, Kind::ai_agent);
}

TEST(ScanRows, RegisteredAndUntrackedRows) {
  // The first entry carries a port of 9999 that no row should show, and the second is found only
  // through its key inside the command line.
  RegistryMap registry = {
      {"C:\\Dev\\App\\", RegistryEntry{50, 9999, "", "C:\\Dev\\App\\dev.log", "ontem"}},
      {"api", RegistryEntry{777, 8080, "python -m api", std::nullopt, "agora"}},
  };
  PortMap ports = {{50, {3000, 3001}}, {52, {8000}}};
  platform::ProcessInfo registered = process(50, "node.exe", std::nullopt, {"node", "server.js"});
  // A process with no known parent must give a row with no parent.
  registered.parent_pid.reset();
  // Pid 51 is in no entry and D:\work is under no key, but "python -m api" contains the key "api".
  platform::ProcessInfo by_command = process(51, "python.exe", "D:\\work", {"python", "-m", "api"});
  platform::ProcessInfo untracked = process(52, "python3.exe", std::nullopt, {});
  platform::ProcessInfo with_folder = process(53, "node.exe", "D:\\Misc\\", {"node", "x.js"});
  // Rows come out in the same order as the table passed in.
  auto rows = build_process_rows({registered, by_command, untracked, with_folder}, registry, ports, '\\');
  ASSERT_EQ(rows.size(), 4u);

  const ProcessEntry& r = rows[0];
  EXPECT_EQ(r.id, "proc-50");
  EXPECT_EQ(r.origin, EntryOrigin::registered);
  EXPECT_EQ(r.pid, 50u);
  EXPECT_EQ(r.name, "node.exe");  // from the process, never the registry
  EXPECT_EQ(r.folder, "C:\\Dev\\App\\");  // no working folder: the key as read
  EXPECT_EQ(r.command, "");               // the registry's empty cmd
  EXPECT_EQ(r.ports, (std::vector<std::uint16_t>{3000, 3001}));  // not the registry's port
  // The start time comes from the process (1700000000 + 50), while the label comes from the
  // registry.
  EXPECT_EQ(r.started_at_epoch, 1700000050u);
  EXPECT_EQ(r.started_label, "ontem");
  EXPECT_EQ(r.log_path, "C:\\Dev\\App\\dev.log");
  EXPECT_EQ(r.registry_key, "C:\\Dev\\App\\");
  EXPECT_EQ(r.cpu_percent, 1.5f);
  // 1000 + 50 from the process helper.
  EXPECT_EQ(r.memory_bytes, 1050u);
  EXPECT_FALSE(r.parent_pid.has_value());
  EXPECT_FALSE(r.container_id.has_value());

  const ProcessEntry& c = rows[1];
  EXPECT_EQ(c.origin, EntryOrigin::registered);
  EXPECT_EQ(c.registry_key, "api");
  EXPECT_EQ(c.folder, "D:\\work");  // the working folder as given
  EXPECT_EQ(c.command, "python -m api");
  EXPECT_FALSE(c.log_path.has_value());
  EXPECT_TRUE(c.ports.empty());  // no listening port: still not the registry's port

  const ProcessEntry& u = rows[2];
  EXPECT_EQ(u.origin, EntryOrigin::untracked);
  EXPECT_FALSE(u.folder.has_value());
  EXPECT_EQ(u.command, "python3.exe");  // no arguments: the name
  EXPECT_EQ(u.ports, (std::vector<std::uint16_t>{8000}));
  EXPECT_FALSE(u.started_label.has_value());
  EXPECT_FALSE(u.registry_key.has_value());
  EXPECT_EQ(u.parent_pid, 1u);

  const ProcessEntry& f = rows[3];
  EXPECT_EQ(f.folder, "D:\\Misc\\");  // not normalised
  EXPECT_EQ(f.command, "node x.js");
}

TEST(ScanRows, CommandLineJoinsArgumentsWithOneSpace) {
  // Arguments are joined with exactly one space each, so an empty argument leaves two spaces in a
  // row.
  EXPECT_EQ(join_command_line({}), "");
  EXPECT_EQ(join_command_line({"node"}), "node");
  EXPECT_EQ(join_command_line({"node", "", "a b"}), "node  a b");
}

TEST(ScanRows, ContainerRow) {
  // The fields are id, name, image, ports, status and command. An empty command makes the row use
  // the image, as the first check shows.
  ContainerInfo c{"a1b2", "db", "postgres:16", {5432}, "Up 2 hours", ""};
  ProcessEntry row = container_row(c);
  // Every key is written, with null for fields a container lacks. The id is "docker-" plus the
  // container id, and the origin is untracked.
  EXPECT_EQ(json::write_compact(write_process_entry(row)),
            "{\"id\":\"docker-a1b2\",\"kind\":\"docker\",\"origin\":\"untracked\",\"pid\":null,"
            "\"container_id\":\"a1b2\",\"name\":\"db\",\"folder\":null,\"command\":\"postgres:16\","
            "\"ports\":[5432],\"started_at_epoch\":null,\"started_label\":\"Up 2 hours\",\"log_path\":null,"
            "\"registry_key\":null,\"cpu_percent\":null,\"memory_bytes\":null,\"parent_pid\":null}");
  // A non-empty command is used as given, quotes and ellipsis included.
  c.command = "\"docker-entrypoint.s…\"";
  EXPECT_EQ(container_row(c).command, "\"docker-entrypoint.s…\"");
}

// Linear search by pid. It returns nullptr when the scan did not list the process.
const ProcessEntry* row_of(const std::vector<ProcessEntry>& rows, pid_t pid) {
  for (const auto& r : rows) {
    if (r.pid == static_cast<std::uint32_t>(pid)) return &r;
  }
  return nullptr;
}

// Checks one full scan against real processes: an untracked Python server, a node server
// registered under its folder, and one container from a fake docker client.
TEST(ScanProcesses, ListsRealServersWithFoldersPortsAndRegistry) {
  TempDir data;
  TempDir python_folder;
  TempDir node_folder;
  TempDir bin;
  // Each server takes a port the system gives it and writes it to a file once it listens, so
  // that no other test's server can have taken it in between.
  const auto python_port_file = python_folder / "port";
  const auto node_port_file = node_folder / "port";
  // Python serves on 127.0.0.1 (an IPv4 socket), node on "::" (an IPv6 socket).
  std::vector<std::string> python_args = {
      "/usr/bin/python3", "-c",
      "import http.server as h, sys\n"
      "s = h.HTTPServer(('127.0.0.1', 0), h.BaseHTTPRequestHandler)\n"
      "open(sys.argv[1] + '.part', 'w').write(str(s.server_port))\n"
      "import os; os.rename(sys.argv[1] + '.part', sys.argv[1])\n"
      "s.serve_forever()\n",
      python_port_file.string()};
  std::vector<std::string> node_args = {
      "/usr/bin/node", "-e",
      "const fs = require('fs'), file = process.argv[1];\n"
      "require('net').createServer().listen(0, function () {\n"
      "  fs.writeFileSync(file + '.part', String(this.address().port));\n"
      "  fs.renameSync(file + '.part', file);\n"
      "});\n",
      node_port_file.string()};
  // Taken before the children start, so each child's start time can be checked against it with a
  // little slack.
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  Child python(python_args, python_folder.path());
  Child node(node_args, node_folder.path());
  // A port of 0 fails the checks below.
  const std::uint16_t python_port = corvane::testing::wait_for_port_file(python_port_file, std::chrono::seconds(20));
  const std::uint16_t node_port = corvane::testing::wait_for_port_file(node_port_file, std::chrono::seconds(20));
  ASSERT_NE(python_port, 0);
  ASSERT_NE(node_port, 0);
  // The key is written to the file with a trailing "/" appended. The entry's pid is not the
  // server's, so only the folder rule can match it.
  const std::string node_key = node_folder.path().string();

  // The node server is registered under its folder, written with a trailing "/".
  corvane::testing::write_file(data / "dev-registry.json",
                               "{\"" + node_key + "/\": {\"pid\": 4294967295, \"port\": " +
                                   std::to_string(node_port) +
                                   ", \"cmd\": \"npm run dev\", \"log\": \"/tmp/dev.log\", \"startedAt\": \"10:00\"}}");
  // A fake Docker client with one container.
  corvane::testing::write_file(
      bin / "docker",
      "#!/bin/sh\necho '{\"ID\":\"c0ffee\",\"Names\":\"db\",\"Image\":\"postgres\",\"Ports\":\"0.0.0.0:5432->5432/tcp\","
      "\"Status\":\"Up 1 minute\",\"Command\":\"\"}'\n");
  ::chmod((bin / "docker").c_str(), 0755);
  // The fake bin folder comes first in PATH, so the scan's docker command runs the script above.
  corvane::testing::PathOverride path(bin.path().string() + ":" + std::getenv("PATH"));

  // The scan reads its registry from the data folder, where dev-registry.json was written above.
  auto rows = scan_processes(data.path());

  const ProcessEntry* p = row_of(rows, python.pid());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->id, "proc-" + std::to_string(python.pid()));
  EXPECT_EQ(p->kind, Kind::python);
  EXPECT_EQ(p->origin, EntryOrigin::untracked);
  EXPECT_EQ(p->name, "python3");
  // The folder is compared with canonical_text of the temporary folder rather than the path as
  // created.
  EXPECT_EQ(p->folder, corvane::testing::canonical_text(python_folder.path()));
  EXPECT_EQ(p->command, join_command_line(python_args));
  EXPECT_EQ(p->ports, (std::vector<std::uint16_t>{python_port}));
  ASSERT_TRUE(p->started_at_epoch.has_value());
  // The 2 seconds allow for rounding of the start time against the clock reading taken before the
  // start.
  EXPECT_GE(*p->started_at_epoch + 2, before);
  EXPECT_LE(*p->started_at_epoch, static_cast<std::uint64_t>(std::time(nullptr)) + 1);
  ASSERT_TRUE(p->memory_bytes.has_value());
  EXPECT_GT(*p->memory_bytes, 1024u * 1024u);
  EXPECT_TRUE(p->cpu_percent.has_value());
  // Child starts the servers directly, so their parent is this test process.
  EXPECT_EQ(p->parent_pid, static_cast<std::uint32_t>(::getpid()));

  const ProcessEntry* n = row_of(rows, node.pid());
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->kind, Kind::node);
  EXPECT_EQ(n->name, "node");
  // Matched by folder under the key with its slash. Command, label and log come from the registry,
  // and ports come from the live socket.
  EXPECT_EQ(n->origin, EntryOrigin::registered);
  EXPECT_EQ(n->registry_key, node_key + "/");
  EXPECT_EQ(n->folder, corvane::testing::canonical_text(node_folder.path()));
  EXPECT_EQ(n->command, "npm run dev");
  EXPECT_EQ(n->started_label, "10:00");
  EXPECT_EQ(n->log_path, "/tmp/dev.log");
  EXPECT_EQ(n->ports, (std::vector<std::uint16_t>{node_port}));
  EXPECT_GT(n->memory_bytes.value_or(0), 1024u * 1024u);

  // The container comes after every process row.
  ASSERT_FALSE(rows.empty());
  // The container row comes last, after all process rows.
  const ProcessEntry& last = rows.back();
  EXPECT_EQ(last.id, "docker-c0ffee");
  EXPECT_EQ(last.command, "postgres");
  EXPECT_EQ(last.ports, (std::vector<std::uint16_t>{5432}));
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const ProcessEntry& r) { return r.kind == Kind::docker; }), 1);

  // Every row is a recognised process or the container.
  for (const auto& r : rows) {
    // Every process row must carry a name that classify_process_name recognises.
    if (r.kind != Kind::docker) {
      EXPECT_TRUE(classify_process_name(r.name).has_value()) << r.name;
    }
  }
}

// Checks that ports are read again on each scan, not carried over from the last one.
TEST(ScanProcesses, AListedProcessThatStartsListeningGetsItsPortInTheNextScan) {
  TempDir data;
  TempDir empty_bin;
  // An empty folder first, then only the system folders on PATH.
  corvane::testing::PathOverride path(empty_bin.path().string() + ":/usr/bin:/bin");
  TempDir folder;
  // Both ports are taken from the system before the programs use them.
  const std::uint16_t port = corvane::testing::free_tcp_port();
  const auto go = folder / "go";
  // The server binds only once the go file exists, so the first scan sees it with no socket.
  Child server({"/usr/bin/python3", "-c",
                "import os, socket, time\n"
                "while not os.path.exists('" + go.string() + "'): time.sleep(0.02)\n"
                "s = socket.socket(socket.AF_INET6)\n"
                "s.bind(('::', " + std::to_string(port) + "))\n"
                "s.listen()\n"
                "time.sleep(60)\n"},
               folder.path());
  // A process of another name listening on another port is nobody's row.
  const std::uint16_t other_port = corvane::testing::free_tcp_port();
  // A listener with an unrecognised name: neither it nor its port may appear in any row.
  Child other({"/usr/bin/perl", "-MIO::Socket::INET", "-e",
               "my $s = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => " + std::to_string(other_port) +
                   ", Listen => 5) or die; sleep 60"});
  // Waits until the other listener's port is open before the first scan, so that scan runs while
  // the port is listening.
  ASSERT_TRUE(corvane::testing::wait_for_listener(other_port, std::chrono::seconds(20)));

  // First scan: the server is listed but has no ports yet.
  auto quiet = scan_processes(data.path());
  const ProcessEntry* before = row_of(quiet, server.pid());
  ASSERT_NE(before, nullptr);
  EXPECT_TRUE(before->ports.empty());
  EXPECT_EQ(row_of(quiet, other.pid()), nullptr);

  // Creating the file lets the server bind; the second scan must then show the port.
  corvane::testing::write_file(go, "");
  ASSERT_TRUE(corvane::testing::wait_for_listener(port, std::chrono::seconds(20)));
  auto listening = scan_processes(data.path());
  const ProcessEntry* after = row_of(listening, server.pid());
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->ports, (std::vector<std::uint16_t>{port}));
  EXPECT_EQ(after->folder, corvane::testing::canonical_text(folder.path()));
  EXPECT_EQ(row_of(listening, other.pid()), nullptr);
  // The other port is not attached to any listed row.
  for (const auto& row : listening) {
    EXPECT_EQ(std::find(row.ports.begin(), row.ports.end(), other_port), row.ports.end()) << row.id;
  }
}

// The short name the system lists for `pid` (/proc/<pid>/comm), without its line end.
std::string short_name(pid_t pid) {
  // A missing or empty file gives an empty name.
  std::string text = corvane::testing::read_file("/proc/" + std::to_string(pid) + "/comm");
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Waits until the process is listed under `name` by the system.
bool wait_for_short_name(pid_t pid, const std::string& name) {
  // At most 400 tries 25 ms apart, about 10 seconds.
  for (int i = 0; i < 400; ++i) {
    if (short_name(pid) == name) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// An executable script in `folder` whose first line names its interpreter.
std::string script(const TempDir& folder, const std::string& name, const std::string& text) {
  // Mode 0755 makes the file executable, so starting it runs the interpreter named on its first
  // line.
  const auto path = folder / name;
  corvane::testing::write_file(path, text);
  ::chmod(path.c_str(), 0755);
  return path.string();
}

// Checks the scan under renamed processes: a node server that changed its title, a Python worker
// that renamed itself, a script started through its first line, a node agent script, and a zombie.
TEST(ScanProcesses, ListsWhatDevelopersRunAsTheyRunItAndNotWhatHasEnded) {
  TempDir data;
  TempDir empty_bin;
  corvane::testing::PathOverride path(empty_bin.path().string() + ":/usr/bin:/bin");
  TempDir web;
  TempDir tools;
  TempDir agent;
  // A Node.js server that sets its title, as npm, pnpm, yarn and Next.js do.
  Child titled({"/usr/bin/node", "-e", "process.title = 'npm run dev'; setInterval(() => {}, 1000)"}, web.path());
  // A Python worker that renames itself through the system.
  Child renamed({"/usr/bin/python3", "-c",
                 "import ctypes, time\n"
                 "ctypes.CDLL(None).prctl(15, b'queue-worker', 0, 0, 0)\n"
                 "time.sleep(300)\n"},
                tools.path());
  // A Python tool started through its first line: the system lists it by the script's name.
  const std::string tool = script(tools, "serve_app", "#!/usr/bin/python3\nimport time\ntime.sleep(300)\n");
  Child shebang({tool}, tools.path());
  // An agent CLI that is a Node.js script.
  const std::string claude = script(agent, "claude", "#!/usr/bin/node\nsetInterval(() => {}, 1000)\n");
  Child agent_cli({claude, "--resume"}, agent.path());
  // A Python process that has ended but was not reaped by its parent.
  Child maker(corvane::testing::zombie_maker_command());
  const pid_t zombie = corvane::testing::wait_for_zombie_child(maker.pid(), std::chrono::seconds(20));
  ASSERT_GT(zombie, 0);
  // The scan must see the new names, so it waits until the system lists each one.
  ASSERT_TRUE(wait_for_short_name(titled.pid(), "npm run dev"));
  ASSERT_TRUE(wait_for_short_name(renamed.pid(), "queue-worker"));
  ASSERT_TRUE(wait_for_short_name(shebang.pid(), "serve_app"));
  ASSERT_TRUE(wait_for_short_name(agent_cli.pid(), "claude"));

  auto rows = scan_processes(data.path());

  // The listed name changed, yet the row is named node.
  const ProcessEntry* node = row_of(rows, titled.pid());
  ASSERT_NE(node, nullptr) << "a node server that set its title is not listed";
  EXPECT_EQ(node->kind, Kind::node);
  EXPECT_EQ(node->name, "node");
  EXPECT_EQ(node->folder, corvane::testing::canonical_text(web.path()));
  // The title replaces the arguments the system shows (node pads it with blanks).
  EXPECT_TRUE(node->command.starts_with("npm run dev")) << node->command;

  // Both Python processes run python3.11, which python3 links to, so they are listed as python3
  // (or python, where that links to the same file).
  for (const Child* python : {&renamed, &shebang}) {
    // Each Python process must be listed with the python kind, a python name and its working
    // folder.
    const ProcessEntry* row = row_of(rows, python->pid());
    ASSERT_NE(row, nullptr) << "pid " << python->pid() << " (" << short_name(python->pid()) << ") is not listed";
    EXPECT_EQ(row->kind, Kind::python);
    EXPECT_TRUE(row->name == "python3" || row->name == "python") << row->name;
    EXPECT_EQ(row->folder, corvane::testing::canonical_text(tools.path()));
  }
  // For a script started through its first line, the command shows the interpreter followed by the
  // script path.
  EXPECT_EQ(row_of(rows, shebang.pid())->command, "/usr/bin/python3 " + tool);

  // The agent keeps the name it was started by: the user runs "claude", not "node".
  const ProcessEntry* agent_row = row_of(rows, agent_cli.pid());
  ASSERT_NE(agent_row, nullptr);
  EXPECT_EQ(agent_row->kind, Kind::ai_agent);
  // The agent script runs under node, but the row keeps the name it was started by.
  EXPECT_EQ(agent_row->name, "claude");
  EXPECT_EQ(agent_row->command, "/usr/bin/node " + claude + " --resume");

  // The zombie is left out while its living parent is listed, and the state check shows it was
  // still a zombie.
  EXPECT_EQ(row_of(rows, zombie), nullptr) << "a zombie is listed";
  ASSERT_NE(row_of(rows, maker.pid()), nullptr);
  EXPECT_EQ(corvane::testing::process_state(zombie), 'Z');
}

// Checks that a busy loop shows CPU use and an idle process shows almost none.
TEST(ScanProcesses, ABusyProcessShowsCpu) {
  TempDir data;
  TempDir empty_bin;
  corvane::testing::PathOverride path(empty_bin.path().string() + ":/usr/bin:/bin");
  Child busy({"/usr/bin/python3", "-c", "while True: pass"});
  Child idle({"/usr/bin/python3", "-c", "import time; time.sleep(60)"});
  // The busy loop starts at once; the idle process must settle first so its figure reflects
  // sleeping.
  ASSERT_TRUE(corvane::testing::wait_until_idle(idle.pid(), std::chrono::seconds(20)));
  // One busy processor is about 100; a loaded machine gives the loop less, so take the best of a
  // few scans. The exact figure is checked against the kernel in the process table's tests.
  float best = 0;
  float idle_worst = 0;
  const double busy_start_ns = corvane::testing::cpu_time_ns(busy.pid());
  const auto start = std::chrono::steady_clock::now();
  // Up to six scans, stopping early once the busy row shows 50 or more.
  for (int i = 0; i < 6 && best < 50; ++i) {
    auto rows = scan_processes(data.path());
    const ProcessEntry* b = row_of(rows, busy.pid());
    const ProcessEntry* s = row_of(rows, idle.pid());
    ASSERT_NE(b, nullptr);
    ASSERT_NE(s, nullptr);
    best = std::max(best, b->cpu_percent.value_or(0));
    idle_worst = std::max(idle_worst, s->cpu_percent.value_or(0));
  }
  // The idle process may never pass 5 in any scan.
  EXPECT_LT(idle_worst, 5.0f);
  // What the kernel gave the loop over all the scans, 100 = one processor.
  const double share = (corvane::testing::cpu_time_ns(busy.pid()) - busy_start_ns) /
                       std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() * 100.0;
  // The test is skipped only when the scan saw little and the kernel also gave the loop under a
  // quarter of one processor.
  if (best <= 10.0f && share < 25.0) GTEST_SKIP() << "the machine gave the busy loop only " << share << " %";
  EXPECT_GT(best, 10.0f) << "the kernel gave the loop " << share << " % over the scans";
}

}  // namespace
}  // namespace corvane
