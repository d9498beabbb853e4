// dispatch_command with the real bodies: the data folder comes from HOME (a temporary folder
// here), processes are real children, and programs come from PATH (a fake xdg-open here).

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "lib/dispatch_support.h"
#include "lib/dispatcher.h"
#include "platform/key_store.h"
#include "support/keyring_lock.h"
#include "support/poll.h"
#include "support/temp_dir.h"

// Passed to posix_spawnp so children inherit this process's environment, including any PATH or
// HOME a test has changed.
extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::make_call;
using testing::reply_text;
using testing::ReplyBox;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Keeps the earlier value, if any, so the destructor can put it back.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Restores the earlier value, or removes the variable when there was none before.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so name must outlive the object; string literals are used here.
  const char* name_;
  std::optional<std::string> old_;
};

// A child process, ended by its pid when the object goes.
class Child {
 public:
  // argv is taken by value and kept alive until the spawn finishes, since args points into its
  // strings; posix_spawnp looks up args[0] on PATH, and a failed spawn leaves pid_ at -1.
  explicit Child(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~Child() {
    // Kills only a child that is still running, then reaps it, so no zombie outlives the test.
    if (pid_ > 0 && alive()) ::kill(pid_, SIGKILL);
    reap();
  }
  pid_t pid() const { return pid_; }
  // True while the process has not ended (a zombie counts as ended).
  bool alive() {
    if (reaped_) return false;
    int status = 0;
    // WNOHANG returns the pid once the child has ended, and that call also reaps it; later calls
    // return false through reaped_ without calling waitpid again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return false;
    }
    return true;
  }

 private:
  void reap() {
    // Blocks until the child has ended; nothing happens when the spawn failed.
    if (pid_ > 0 && !reaped_) ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Goes through dispatch_command, which uses the real bodies, and returns the single reply or a
// failure.
Reply call_once(const std::string& name, const std::string& args) {
  ReplyBox box;
  dispatch_command(make_call(name, args, box));
  auto replies = box.wait_for(1);
  EXPECT_EQ(replies.size(), 1u);
  return replies.empty() ? Reply::failure("no reply") : replies.front();
}

class RealBodiesTest : public ::testing::Test {
 protected:
  testing::TempDir home;
  // Declared after home so HOME is set once the folder exists, and restored before the folder is
  // removed.
  ScopedEnv home_env{"HOME", home.path().string()};
  // The real bodies keep their files in this folder under HOME; SetUp creates it before each test.
  fs::path data = home / "claude-memory";
  void SetUp() override { fs::create_directory(data); }
};

TEST_F(RealBodiesTest, OverlappingListProcessesEachGetFullRows) {
  // The interpreter itself (not a wrapper script found on PATH), named python3 once it runs.
  Child python({"/usr/bin/python3", "-c", "import time; time.sleep(60)"});
  ASSERT_GT(python.pid(), 0);
  const std::string comm = "/proc/" + std::to_string(python.pid()) + "/comm";
  // Waits until the kernel reports the name python3, so neither listing can see the child under
  // the name it had before exec.
  testing::poll_until([&] { return testing::read_file(comm) == "python3\n"; }, std::chrono::seconds(30),
                      std::chrono::milliseconds(20));

  ReplyBox first, second;
  // Two listings in flight at once; each must still return complete rows.
  dispatch_command(make_call("list_processes", "{}", first));
  dispatch_command(make_call("list_processes", "{}", second));
  for (ReplyBox* box : {&first, &second}) {
    auto replies = box->wait_for(1);
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_TRUE(replies[0].ok) << replies[0].error;
    const json::Value& rows = replies[0].value;
    ASSERT_TRUE(rows.is_array());
    const json::Value* mine = nullptr;
    for (const auto& row : rows.items()) {
      const json::Value* pid = row.find("pid");
      if (pid != nullptr && pid->text() == std::to_string(python.pid())) mine = &row;
    }
    ASSERT_NE(mine, nullptr) << "the python child is missing from " << json::write_compact(rows);
    // A full row has 16 members, starting with id and ending with parent_pid.
    ASSERT_EQ(mine->members().size(), 16u);
    EXPECT_EQ(mine->members().front().first, "id");
    EXPECT_EQ(mine->find("id")->text(), "proc-" + std::to_string(python.pid()));
    EXPECT_EQ(mine->find("kind")->text(), "python");
    EXPECT_EQ(mine->members().back().first, "parent_pid");
    // The child was spawned by this test process, so its parent pid is this process's pid.
    EXPECT_EQ(mine->find("parent_pid")->text(), std::to_string(::getpid()));
  }
}

TEST_F(RealBodiesTest, RejectedToggleLeavesNoFile) {
  const fs::path file = data / "corvane-protected.json";
  // A negative pid, a pid one past the u32 maximum, and a folder that is not text.
  for (const char* args : {R"({"pid":-1})", R"({"pid":4294967296})", R"({"folder":7,"pid":1})"}) {
    EXPECT_FALSE(call_once("toggle_protected", args).ok) << args;
    // A rejected call writes nothing, not even an empty protected file.
    EXPECT_FALSE(fs::exists(file)) << args;
  }
  // The same call with a readable pid does write the file.
  EXPECT_EQ(reply_text(call_once("toggle_protected", R"({"folder":null,"pid":4294967295})")),
            R"(ok {"folders":[],"pids":[4294967295]})");
  EXPECT_TRUE(fs::exists(file));
  // get_protected ignores its arguments and reads back what toggle_protected stored.
  EXPECT_EQ(reply_text(call_once("get_protected", R"({"ignored":true})")), R"(ok {"folders":[],"pids":[4294967295]})");
}

TEST_F(RealBodiesTest, RejectedOpenFolderStartsNoProgram) {
  // A fake xdg-open on PATH that leaves a mark with its argument.
  fs::path bin = home / "bin";
  fs::create_directory(bin);
  fs::path mark = home / "opened";
  // The fake opener writes its first argument to the mark file, so the test can see whether it ran
  // and with what.
  testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + mark.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // The fake comes first on PATH, ahead of any real xdg-open.
  ScopedEnv path_env("PATH", bin.string() + ":" + std::getenv("PATH"));

  for (const char* args : {R"({"path":null})", R"({"path":5})", "{}"}) {
    EXPECT_FALSE(call_once("open_folder", args).ok) << args;
  }
  // Gives a wrongly started opener time to leave its mark before the mark is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(mark));

  EXPECT_EQ(reply_text(call_once("open_folder", R"({"path":"/srv/my app"})")), "ok null");
  testing::poll_until([&] { return fs::exists(mark); }, std::chrono::seconds(30), std::chrono::milliseconds(20));
  // The path with a space arrives as one argument.
  EXPECT_EQ(testing::read_file(mark), "/srv/my app");
}

TEST_F(RealBodiesTest, RejectedKillStopsNothing) {
  Child sleeper({"sleep", "60"});
  ASSERT_GT(sleeper.pid(), 0);
  const std::string good = R"({"kind":"node","pid":)" + std::to_string(sleeper.pid()) + R"(,"name":"sleep"})";
  // One bad target (pid -5) rejects the whole batch, including the good one.
  Reply rejected = call_once("kill_processes", R"({"targets":[)" + good + R"(,{"kind":"node","name":"x","pid":-5}]})");
  EXPECT_FALSE(rejected.ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Still alive after the wait, and no history file exists: nothing was stopped or recorded.
  EXPECT_TRUE(sleeper.alive());
  EXPECT_FALSE(fs::exists(data / "corvane-kill-history.json"));

  // The good target alone is stopped and recorded.
  EXPECT_EQ(reply_text(call_once("kill_processes", R"({"targets":[)" + good + "]}")),
            R"(ok [{"name":"sleep","ok":true,"error":null}])");
  testing::poll_until([&] { return !sleeper.alive(); }, std::chrono::seconds(30), std::chrono::milliseconds(20));
  EXPECT_FALSE(sleeper.alive());
  Reply history = call_once("get_kill_history", "{}");
  ASSERT_TRUE(history.ok);
  ASSERT_EQ(history.value.items().size(), 1u);
  // The history has one entry, whose command is the sleeping child's.
  EXPECT_EQ(history.value.items()[0].find("command")->text(), "sleep");
}

TEST_F(RealBodiesTest, AProtectedListThatDoesNotParseShowsNothingProtectedAndStopsNothing) {
  // A truncated JSON file that cannot parse.
  testing::write_file(data / "corvane-protected.json", "{\"pids\": [1, 2,");
  // Reading shows an empty protected list rather than an error.
  EXPECT_EQ(reply_text(call_once("get_protected", "{}")), R"(ok {"folders":[],"pids":[]})");
  Child sleeper({"sleep", "60"});
  ASSERT_GT(sleeper.pid(), 0);
  Reply reply = call_once("kill_processes", R"({"targets":[{"kind":"node","pid":)" + std::to_string(sleeper.pid()) +
                                                R"(,"name":"sleep"}]})");
  ASSERT_TRUE(reply.ok);
  ASSERT_EQ(reply.value.items().size(), 1u);
  EXPECT_EQ(json::write_compact(*reply.value.items()[0].find("ok")), "false");
  // Killing is refused instead: the entry is ok false and its error begins with the refusal about
  // the unreadable protected list.
  EXPECT_TRUE(reply.value.items()[0].find("error")->text().starts_with(
      "recusado: a lista de protegidos (corvane-protected.json) nao pode ser lida: "))
      << reply_text(reply);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(sleeper.alive());
  EXPECT_FALSE(fs::exists(data / "corvane-kill-history.json"));
}

TEST_F(RealBodiesTest, KillRefusesTheProgramItself) {
  // Targets the test process itself; the body must refuse it.
  Reply reply = call_once("kill_processes", R"({"targets":[{"kind":"node","pid":)" + std::to_string(::getpid()) +
                                                R"(,"name":"me"}]})");
  EXPECT_EQ(reply_text(reply),
            R"x(ok [{"name":"me","ok":false,"error":"recusado: esse PID e o proprio corvane (ou um processo pai dele)"}])x");
}

TEST_F(RealBodiesTest, TailLogReadsTheLastLines) {
  // Mixed line ends, and no newline after the last line.
  testing::write_file(home / "app.log", "one\r\ntwo\nthree");
  const std::string path = json::quote((home / "app.log").string());
  // The last two lines come back joined by \n, with the \r of the first line's ending dropped.
  EXPECT_EQ(reply_text(call_once("tail_log", R"({"path":)" + path + R"(,"lines":2})")), R"(ok "two\nthree")");
  // Zero lines gives empty text, not an error.
  EXPECT_EQ(reply_text(call_once("tail_log", R"({"path":)" + path + R"(,"lines":0})")), R"(ok "")");
  Reply missing = call_once("tail_log", R"({"path":)" + json::quote((home / "nope.log").string()) + R"(,"lines":5})");
  // A missing file answers with the OS error text.
  EXPECT_EQ(reply_text(missing), "error No such file or directory (os error 2)");
}

TEST_F(RealBodiesTest, AiAnalysisChecksTheKeyFirst) {
  // A key of only whitespace is rejected before the unknown provider nope is looked at.
  EXPECT_EQ(reply_text(call_once("run_ai_analysis", R"({"provider":"nope","apiKey":" \n","model":"m","snapshot":[]})")),
            "error chave de API vazia");
  // Provider names are case-sensitive: OpenAI is unknown.
  EXPECT_EQ(reply_text(call_once("run_ai_analysis", R"({"provider":"OpenAI","apiKey":"k","model":"m","snapshot":[]})")),
            "error provider desconhecido: OpenAI");
}

// The key-store commands against the keyring of scripts/session.sh.
TEST(KeyStoreCommandsTest, StoreAndLoadThroughTheDispatcher) {
  // The test runs only where that keyring exists, and is skipped elsewhere.
  if (!testing::session_keyring_dir()) GTEST_SKIP() << "needs the keyring of scripts/session.sh";
  // Held for the whole test, around every key-store call.
  testing::KeyringLock lock;
  EXPECT_EQ(reply_text(call_once("store_api_key", R"({"key":""})")), "ok null");
  // An empty stored key loads as null, like no key at all.
  EXPECT_EQ(reply_text(call_once("load_api_key", "{}")), "ok null");
  // Spaces and an embedded NUL are stored byte for byte: 13 bytes.
  EXPECT_EQ(reply_text(call_once("store_api_key", R"({"key":"  sk-live \u0000x "})")), "ok null");
  EXPECT_EQ(platform::load_api_key(), std::string("  sk-live \0x ", 13));
  EXPECT_EQ(reply_text(call_once("load_api_key", R"({"extra":1})")), R"(ok "  sk-live \u0000x ")");
  // A rejected call leaves the stored key alone.
  EXPECT_FALSE(call_once("store_api_key", R"({"key":null})").ok);
  EXPECT_EQ(reply_text(call_once("load_api_key", "{}")), R"(ok "  sk-live \u0000x ")");
  EXPECT_EQ(reply_text(call_once("store_api_key", R"({"key":""})")), "ok null");
  // Storing the empty key again returns the store to having no key.
  EXPECT_EQ(reply_text(call_once("load_api_key", "{}")), "ok null");
}

}  // namespace
}  // namespace corvane
