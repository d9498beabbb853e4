// corvane-test-host end to end: the host is started as the browser tests start it (--port 0, the
// first stdout line names the address), with HOME, PATH and the page folder of this test, and every
// command is posted to it once.

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "support/keyring_lock.h"
#include "support/poll.h"
#include "support/temp_dir.h"

// POSIX gives the process environment through this variable, which current_env copies.
extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// argv is taken by value, and env is copied, so that data() can supply the non-const char*
// pointers posix_spawnp takes. When stdout_fd is given, it becomes the child's stdout. A failed
// spawn gives -1.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env, int stdout_fd = -1) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  std::vector<char*> envp;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  pid_t pid = -1;
  int code = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return code == 0 ? pid : -1;
}

std::vector<std::string> current_env() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// A non-blocking waitpid that also reaps the child once it has ended, so later calls for the same
// pid no longer return it.
bool ended(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; }

class TestHost : public ::testing::Test {
 protected:
  // Runs once for the whole suite. It builds a temporary HOME holding a page folder, a file just
  // outside it and fake desktop programs, then starts the host and reads its port. A failed ASSERT
  // returns from here early, leaving later fields unset.
  static void SetUpTestSuite() {
    home = std::make_unique<testing::TempDir>();
    // The protected list is later expected to be saved here as corvane-protected.json.
    fs::create_directory(*home / "claude-memory");
    fs::create_directories(*home / "dist" / "assets");
    // The upper-case HEAD tag is found below and must come before the injected bridge.
    write_file(*home / "dist" / "index.html",
               "<!doctype html><html><HEAD><meta charset=\"utf-8\"><script type=\"module\" "
               "src=\"/assets/app.js\"></script></HEAD><body>page</body></html>");
    write_file(*home / "dist" / "assets" / "app.js", "console.log('app');");
    // Placed beside dist for the path checks, which must never serve it.
    write_file(*home / "secret.txt", "outside the page folder");

    // Fake desktop programs that leave a mark: xdg-open its argument, the terminal its folder.
    fs::create_directory(*home / "bin");
    write_file(*home / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$HOME/opened-folder\"\n");
    write_file(*home / "bin" / "x-terminal-emulator", "#!/bin/sh\npwd > \"$HOME/opened-terminal\"\n");
    for (const char* name : {"xdg-open", "x-terminal-emulator"}) {
      // owner_all gives the owner read, write and execute, so the host can run the scripts.
      fs::permissions(*home / "bin" / name, fs::perms::owner_all);
    }

    std::vector<std::string> env;
    for (auto& e : current_env()) {
      // This process's HOME and PATH are dropped and replaced below, so the child gets each
      // exactly once.
      if (e.rfind("HOME=", 0) == 0 || e.rfind("PATH=", 0) == 0) continue;
      env.push_back(e);
    }
    env.push_back("HOME=" + home->path().string());
    // The fake bin folder comes first, so its xdg-open and x-terminal-emulator are found before
    // the system's.
    env.push_back("PATH=" + (*home / "bin").string() + ":" + std::getenv("PATH"));

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    host_pid = spawn({CORVANE_TEST_HOST, "--port", "0", "--dist", (*home / "dist").string()}, env, fds[1]);
    ::close(fds[1]);
    host_stdout = fds[0];
    ASSERT_GT(host_pid, 0);

    // The first line names the address.
    std::string line;
    pollfd p{host_stdout, POLLIN, 0};
    // Reads until a newline arrives, waiting up to 30 seconds each time; a timeout, a read error
    // or end of file stops with what was read so far.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 30000) == 1) {
      char buffer[256];
      ssize_t n = ::read(host_stdout, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string prefix = "listening on http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    port = std::stoi(line.substr(prefix.size()));
    ASSERT_GT(port, 0);
  }

  static void TearDownTestSuite() {
    // Runs only when the spawn gave a pid; the blocking wait also reaps the host.
    if (host_pid > 0) {
      ::kill(host_pid, SIGTERM);
      int status = 0;
      ::waitpid(host_pid, &status, 0);
      // SIGTERM ends the host cleanly.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    if (host_stdout >= 0) ::close(host_stdout);
    // Reset last, once the host has exited and no longer uses the folder.
    home.reset();
  }

  // Builds a new client for each call, with a 60-second read timeout.
  static httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60, 0);
    return c;
  }

  // The host's answer to one call, as text.
  static std::string invoke(const std::string& name, const std::string& args) {
    // The args text is posted unchanged as the body, even when empty. A failed connection gives a
    // text starting with "no answer:", so the string comparisons show the cause.
    auto result = client().Post(("/invoke/" + name).c_str(), args, "application/json");
    if (!result) return "no answer: " + httplib::to_string(result.error());
    return result->body;
  }

  static json::Value invoke_json(const std::string& name, const std::string& args) {
    auto parsed = json::parse(invoke(name, args));
    EXPECT_TRUE(parsed.ok()) << name;
    // A parse failure is recorded and gives an empty json::Value.
    return parsed.ok() ? parsed.value() : json::Value();
  }

  // Quoted as a JSON string, ready to splice into argument text.
  static std::string path_text(const fs::path& p) { return json::quote(p.string()); }

  // State shared by all tests in the suite; inline static members need no separate definition.
  static inline std::unique_ptr<testing::TempDir> home;
  static inline pid_t host_pid = -1;
  static inline int host_stdout = -1;
  static inline int port = 0;
};

TEST_F(TestHost, ServesThePageWithTheBridgeFirst) {
  auto page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string& html = page->body;
  auto bridge = html.find("window.__CORVANE__");
  auto app = html.find("/assets/app.js");
  ASSERT_NE(bridge, std::string::npos);
  ASSERT_NE(app, std::string::npos);
  // The bridge must come after the HEAD tag and before the app's script tag.
  EXPECT_LT(html.find("<HEAD>"), bridge);
  EXPECT_LT(bridge, app);
  EXPECT_NE(html.find("<body>page</body>"), std::string::npos);

  auto script = client().Get("/assets/app.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->body, "console.log('app');");
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");

  // Dot-dot paths, plain and percent-encoded, and a missing file must all give 404 and never show
  // secret.txt.
  for (const char* outside : {"/../secret.txt", "/%2e%2e/secret.txt", "/assets/../../secret.txt", "/missing.js"}) {
    auto r = client().Get(outside);
    ASSERT_TRUE(r) << outside;
    EXPECT_EQ(r->status, 404) << outside;
    EXPECT_EQ(r->body.find("outside the page folder"), std::string::npos) << outside;
  }
}

TEST_F(TestHost, EveryCommandEndToEnd) {
  // Stores.
  EXPECT_EQ(invoke("get_protected", "{}"), R"({"ok":true,"value":{"folders":[],"pids":[]}})");
  EXPECT_EQ(invoke("toggle_protected", R"({"folder":"/srv/app","pid":null})"),
            R"({"ok":true,"value":{"folders":["/srv/app"],"pids":[]}})");
  EXPECT_TRUE(fs::exists(*home / "claude-memory" / "corvane-protected.json"));
  EXPECT_EQ(invoke("get_kill_history", "{}"), R"({"ok":true,"value":[]})");

  // The scan sees a python child of this test.
  // The interpreter itself (not a wrapper script found on PATH), named python3 once it runs.
  pid_t python = spawn({"/usr/bin/python3", "-c", "import time; time.sleep(60)"}, current_env());
  ASSERT_GT(python, 0);
  const std::string comm = "/proc/" + std::to_string(python) + "/comm";
  // Waits until the kernel reports the command name python3, the name the kill target below uses.
  corvane::testing::poll_until([&] { return read_file(comm) == "python3\n"; }, std::chrono::seconds(30),
                               std::chrono::milliseconds(20));
  json::Value listed = invoke_json("list_processes", "");
  ASSERT_EQ(listed.find("ok")->as_bool(), true) << json::write_compact(listed);
  bool found = false;
  for (const auto& row : listed.find("value")->items()) {
    // Scan rows carry the id "proc-" followed by the pid.
    if (row.find("id")->text() == "proc-" + std::to_string(python)) found = true;
  }
  EXPECT_TRUE(found) << "pid " << python << " is not in " << json::write_compact(listed);

  // Stopping it: the process ends and the history records it.
  std::string target = R"({"kind":"python","pid":)" + std::to_string(python) + R"(,"name":"python3","memory_bytes":4096})";
  EXPECT_EQ(invoke("kill_processes", R"({"targets":[)" + target + "]}"),
            R"({"ok":true,"value":[{"name":"python3","ok":true,"error":null}]})");
  // ended reaps the child, which belongs to this test.
  EXPECT_TRUE(corvane::testing::poll_until([&] { return ended(python); }, std::chrono::seconds(30),
                                           std::chrono::milliseconds(20)));
  json::Value history = invoke_json("get_kill_history", "{}");
  ASSERT_EQ(history.find("value")->items().size(), 1u) << json::write_compact(history);
  EXPECT_EQ(history.find("value")->items()[0].find("memory_freed_bytes")->text(), "4096");

  // The log tail.
  write_file(*home / "server.log", "a\nb\r\nc\n");
  EXPECT_EQ(invoke("tail_log", R"({"path":)" + path_text(*home / "server.log") + R"(,"lines":2})"),
            R"({"ok":true,"value":"b\nc"})");

  // The openers start the desktop's programs (the fakes on PATH).
  EXPECT_EQ(invoke("open_folder", R"({"path":"/srv/my app"})"), R"({"ok":true,"value":null})");
  EXPECT_EQ(invoke("open_terminal", R"({"path":)" + path_text(home->path()) + "}"), R"({"ok":true,"value":null})");
  // Waits until both fake programs have written their mark files.
  corvane::testing::poll_until(
      [&] { return fs::exists(*home / "opened-folder") && fs::exists(*home / "opened-terminal"); },
      std::chrono::seconds(30), std::chrono::milliseconds(20));
  EXPECT_EQ(read_file(*home / "opened-folder"), "/srv/my app");
  // The expected text is the canonical HOME plus the newline pwd prints.
  EXPECT_EQ(read_file(*home / "opened-terminal"), fs::canonical(home->path()).string() + "\n");

  // The AI analysis checks its key before anything is sent.
  EXPECT_EQ(invoke("run_ai_analysis", R"({"provider":"openai","apiKey":"  ","model":"m","snapshot":[]})"),
            R"({"ok":false,"error":"chave de API vazia"})");
}

TEST_F(TestHost, KeyStoreCommands) {
  // The host inherits this session's bus: only the keyring of scripts/session.sh may be used.
  if (!testing::session_keyring_dir()) GTEST_SKIP() << "needs the keyring of scripts/session.sh";
  testing::KeyringLock lock;
  EXPECT_EQ(invoke("store_api_key", R"({"key":" sk-host "})"), R"({"ok":true,"value":null})");
  EXPECT_EQ(invoke("load_api_key", "{}"), R"({"ok":true,"value":" sk-host "})");
  EXPECT_EQ(invoke("store_api_key", R"({"key":""})"), R"({"ok":true,"value":null})");
  // After an empty key is stored, load gives null, and the call here also passes an empty body
  // instead of {}.
  EXPECT_EQ(invoke("load_api_key", ""), R"({"ok":true,"value":null})");
}

TEST_F(TestHost, RejectionsAndShellServices) {
  // Command names are matched case-sensitively, and the percent-encoded space is decoded into the
  // name the error reports.
  EXPECT_EQ(invoke("Tail_log", R"({"path":"/a","lines":1})"), R"({"ok":false,"error":"comando desconhecido: `Tail_log`"})");
  EXPECT_EQ(invoke("tail_log%20", R"({"path":"/a","lines":1})"),
            R"({"ok":false,"error":"comando desconhecido: `tail_log `"})");
  EXPECT_EQ(invoke("tail_log", R"({"path":"/a","lines":2.5})"),
            R"({"ok":false,"error":"comando `tail_log`: argumento `lines` inválido: invalid type: floating point `2.5`, expected u64"})");
  // Posted directly rather than through invoke, so the 400 status can be checked.
  auto bad = client().Post("/invoke/get_protected", "{not json", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body.rfind(R"({"ok":false,"error":"argumentos JSON inválidos: )", 0), 0u) << bad->body;

  EXPECT_EQ(invoke("app.version", "{}"), R"({"ok":true,"value":"0.2.0"})");
  EXPECT_EQ(invoke("window.close", ""), R"({"ok":true,"value":null})");
  EXPECT_EQ(invoke("opener.open_url", R"({"url":"http://127.0.0.1:3000"})"), R"({"ok":true,"value":null})");
  EXPECT_EQ(invoke("window.explode", "{}"), R"({"ok":false,"error":"serviço não permitido: window.explode"})");
  // Every shell service call is recorded in call order, the refused window.explode included, and
  // an empty body is recorded as {}.
  auto calls = client().Get("/__host/shell-calls");
  ASSERT_TRUE(calls);
  EXPECT_EQ(calls->body,
            R"([{"name":"app.version","args":{}},{"name":"window.close","args":{}},)"
            R"({"name":"opener.open_url","args":{"url":"http://127.0.0.1:3000"}},)"
            R"({"name":"window.explode","args":{}}])");
}

}  // namespace
}  // namespace corvane
