// The kill job against real processes on this machine and a fake Docker client on PATH.

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actions/kill.h"
#include "common/json.h"
#include "fake_path.h"
#include "inventory/registry.h"
#include "platform/process_control.h"
#include "platform/process_table.h"
#include "stores/kill_history.h"
#include "support/child_process.h"
#include "support/poll.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::Child;
using testing::parent_of;
using testing::process_state;
using testing::FakePath;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Gone, or ended and waiting to be reaped.
bool has_ended(pid_t pid) {
  char state = process_state(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

bool wait_until_ended(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!has_ended(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Every running process below `root`.
std::vector<pid_t> descendants_of(pid_t root) {
  std::vector<pid_t> found{root};
  std::vector<std::pair<pid_t, pid_t>> links;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (!has_ended(pid)) links.emplace_back(pid, parent_of(pid));
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& [pid, ppid] : links) {
      if (ppid == found[i]) found.push_back(pid);
    }
  }
  found.erase(found.begin());
  return found;
}

// A shell with two children, one of which has a child of its own. Everything it started is
// ended by pid when the object goes away.
class ProcessTree {
 public:
  ProcessTree() : root_({"sh", "-c", "sleep 300 & sh -c 'sleep 300 & wait' & wait"}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((below_ = descendants_of(root_.pid())).size() < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~ProcessTree() {
    for (pid_t pid : below_) {
      if (!has_ended(pid)) ::kill(pid, SIGKILL);
    }
    root_.kill();
  }
  pid_t root() const { return root_.pid(); }
  const std::vector<pid_t>& below() const { return below_; }

 private:
  Child root_;
  std::vector<pid_t> below_;
};

KillTarget process_target(std::string name, std::uint32_t pid) {
  KillTarget t;
  t.kind = Kind::node;
  t.name = std::move(name);
  t.pid = pid;
  return t;
}

KillTarget container_target(std::string name, std::string id) {
  KillTarget t;
  t.kind = Kind::docker;
  t.name = std::move(name);
  t.container_id = std::move(id);
  return t;
}

// A fake Docker client that logs every call and answers by the container id.
class FakeDocker {
 public:
  explicit FakeDocker(bool only = false) : bin_(only) {
    const std::string log = (bin_ / "calls.log").string();
    const std::string pid_file = (bin_ / "slow.pid").string();
    bin_.add("docker",
             "printf '%s\\n' \"$*\" >> '" + log + "'\n"
             "case \"$2\" in\n"
             "  ok-slow) /bin/sleep 1; exit 0 ;;\n"
             "  ok*) exit 0 ;;\n"
             "  fail) printf 'Error response from daemon: No such container: fail\\n' >&2; exit 1 ;;\n"
             "  silent) printf 'ignored on stdout'; exit 1 ;;\n"
             "  badbytes) printf 'bad \\377 byte\\r\\n' >&2; exit 3 ;;\n"
             "  slow) echo $$ > '" + pid_file + "'; exec /bin/sleep 60 ;;\n"
             "esac\n"
             "exit 9\n");
  }
  // The calls made so far, one line each ("stop <id>").
  std::string calls() const {
    std::ifstream in(bin_ / "calls.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path slow_pid_file() const { return bin_ / "slow.pid"; }

 private:
  FakePath bin_;
};

class KillJobTest : public ::testing::Test {
 protected:
  TempDir data;
  std::vector<std::uint32_t> never_kill = never_kill_pids();
  ProtectedList unprotected;

  KillResult kill(const KillTarget& target, const ProtectedList& list) {
    return kill_one_target(target, never_kill, ProtectedLookup(list), data.path());
  }
  KillResult kill(const KillTarget& target) { return kill(target, unprotected); }

  void write_registry(const std::string& text) { write_file(registry_path(data.path()), text); }
  std::string registry_text() { return read_file(registry_path(data.path())); }
};

void expect_result(const KillResult& r, const std::string& name, bool ok, std::optional<std::string> error) {
  EXPECT_EQ(r.name, name);
  EXPECT_EQ(r.ok, ok);
  EXPECT_EQ(r.error, error);
}

TEST_F(KillJobTest, StopsAWholeProcessTreeAndRecordsIt) {
  ProcessTree tree;
  ASSERT_EQ(tree.below().size(), 3u) << "the tree did not start";
  write_registry(
      "{\n  \"/srv/app\": {\n    \"pid\": 1,\n    \"port\": 3000,\n    \"cmd\": \"npm run dev\",\n"
      "    \"log\": null,\n    \"startedAt\": \"today\"\n  },\n  \"/srv/other\": {\n    \"pid\": 2,\n"
      "    \"cmd\": \"vite\",\n    \"startedAt\": \"x\",\n    \"extra\": [1.50, true]\n  }\n}");
  KillTarget target = process_target("sh", static_cast<std::uint32_t>(tree.root()));
  target.registry_key = "/srv/app";
  target.folder = "/srv/app";
  target.memory_bytes = 123456;

  expect_result(kill(target), "sh", true, std::nullopt);

  EXPECT_TRUE(wait_until_ended(tree.root()));
  for (pid_t pid : tree.below()) EXPECT_TRUE(wait_until_ended(pid)) << "pid " << pid << " still runs";
  EXPECT_EQ(registry_text(),
            "{\n  \"/srv/other\": {\n    \"pid\": 2,\n    \"cmd\": \"vite\",\n    \"startedAt\": \"x\",\n"
            "    \"extra\": [\n      1.50,\n      true\n    ]\n  }\n}");
  auto history = load_kill_history(data.path());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].entry.command, "sh");
  EXPECT_EQ(history[0].entry.folder, "/srv/app");
  EXPECT_EQ(history[0].entry.pid, static_cast<std::uint32_t>(tree.root()));
  EXPECT_EQ(history[0].entry.memory_freed_bytes, 123456u);
}

TEST_F(KillJobTest, StoppingAChildLeavesItsParentRunning) {
  ProcessTree tree;
  ASSERT_EQ(tree.below().size(), 3u);
  // The inner shell and its sleep go; the outer shell and its own sleep stay.
  pid_t inner = -1;
  for (pid_t pid : tree.below()) {
    if (parent_of(pid) == tree.root() && !descendants_of(pid).empty()) inner = pid;
  }
  ASSERT_GT(inner, 0);
  const auto grandchildren = descendants_of(inner);
  expect_result(kill(process_target("sh", static_cast<std::uint32_t>(inner))), "sh", true, std::nullopt);
  EXPECT_TRUE(wait_until_ended(inner));
  for (pid_t pid : grandchildren) EXPECT_TRUE(wait_until_ended(pid));
  EXPECT_FALSE(has_ended(tree.root()));
}

TEST_F(KillJobTest, RefusesThisProgramAndItsParentAndRunsNothing) {
  FakeDocker docker;
  const auto self = static_cast<std::uint32_t>(::getpid());
  const auto parent = static_cast<std::uint32_t>(::getppid());
  KillTarget own_container = container_target("c", "ok-1");
  own_container.pid = self;
  // Protected as well: the never-kill refusal comes first.
  ProtectedList protecting_self{{}, {self, parent}};
  const std::string refused(kRefusedOwnProcess);
  expect_result(kill(process_target("me", self)), "me", false, refused);
  expect_result(kill(process_target("parent", parent), protecting_self), "parent", false, refused);
  expect_result(kill(own_container), "c", false, refused);
  EXPECT_EQ(docker.calls(), "");
  EXPECT_FALSE(has_ended(static_cast<pid_t>(parent)));
  EXPECT_FALSE(std::filesystem::exists(kill_history_path(data.path())));
}

TEST_F(KillJobTest, RefusesProtectedPidsAndFolders) {
  FakeDocker docker;
  Child sleeper({"sleep", "300"});
  ProtectedList list{{"/Srv/App/"}, {static_cast<std::uint32_t>(sleeper.pid())}};
  KillTarget by_pid = process_target("sleep", static_cast<std::uint32_t>(sleeper.pid()));
  KillTarget by_folder = container_target("web", "ok-2");
  by_folder.folder = "/srv/app";
  KillTarget below_folder = container_target("api", "ok-3");
  below_folder.folder = "/srv/app/api";

  const std::string refused(kRefusedProtected);
  expect_result(kill(by_pid, list), "sleep", false, refused);
  expect_result(kill(by_folder, list), "web", false, refused);
  expect_result(kill(below_folder, list), "api", true, std::nullopt);  // only equal folders count
  EXPECT_EQ(docker.calls(), "stop ok-3\n");
  EXPECT_FALSE(has_ended(sleeper.pid()));
}

TEST_F(KillJobTest, MissingIdsAndOptionLikeContainerIds) {
  FakeDocker docker;
  KillTarget no_container = container_target("c", "");
  no_container.container_id.reset();
  no_container.pid = 999999;
  KillTarget no_pid = process_target("n", 1);
  no_pid.pid.reset();
  no_pid.container_id = "ok";
  expect_result(kill(no_container), "c", false, std::string(kMissingContainerId));
  expect_result(kill(no_pid), "n", false, std::string(kMissingPid));
  for (const char* id : {"--help", "-q", "-"}) {
    expect_result(kill(container_target("c", id)), "c", false, std::string(kOptionLikeContainerId));
  }
  EXPECT_EQ(docker.calls(), "");
}

TEST_F(KillJobTest, DockerOutcomes) {
  FakeDocker docker;
  write_registry("{\"svc\": {\"pid\": 5, \"cmd\": \"x\", \"startedAt\": \"y\"}}");
  const std::string untouched = registry_text();

  expect_result(kill(container_target("f", "fail")), "f", false,
                std::string("Error response from daemon: No such container: fail\n"));
  expect_result(kill(container_target("s", "silent")), "s", false, std::string());
  expect_result(kill(container_target("b", "badbytes")), "b", false, std::string("bad \uFFFD byte\r\n"));
  EXPECT_EQ(registry_text(), untouched);
  EXPECT_FALSE(std::filesystem::exists(kill_history_path(data.path())));

  KillTarget ok = container_target("web", "ok-9");
  ok.registry_key = "svc";
  expect_result(kill(ok), "web", true, std::nullopt);
  EXPECT_EQ(registry_text(), "{}");
  EXPECT_EQ(load_kill_history(data.path()).size(), 1u);
  EXPECT_EQ(docker.calls(), "stop fail\nstop silent\nstop badbytes\nstop ok-9\n");
}

TEST_F(KillJobTest, DockerStillRunningAfterFiveSecondsTimesOut) {
  FakeDocker docker;
  KillTarget slow = container_target("slow", "slow");
  slow.registry_key = "k";
  write_registry("{\"k\": {\"pid\": 5, \"cmd\": \"x\", \"startedAt\": \"y\"}}");
  const std::string before = registry_text();
  expect_result(kill(slow), "slow", false, std::string("timeout apos 5s esperando o comando"));
  // The fake client runs on; end it by its pid.
  std::ifstream pid_in(docker.slow_pid_file());
  pid_t pid = 0;
  ASSERT_TRUE(pid_in >> pid);
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(wait_until_ended(pid));
  EXPECT_EQ(registry_text(), before);
  EXPECT_FALSE(std::filesystem::exists(kill_history_path(data.path())));
}

TEST_F(KillJobTest, DockerClientMissingFailsWithTheStartError) {
  FakePath empty(/*only=*/true);
  expect_result(kill(container_target("c", "abc")), "c", false,
                std::string("No such file or directory (os error 2)"));
}

TEST_F(KillJobTest, APidThatNoLongerExistsFailsAndTheRegistryEntryStays) {
  pid_t gone;
  {
    Child child({"sleep", "300"});
    gone = child.pid();
  }
  ASSERT_EQ(process_state(gone), 0);
  write_registry("{\"/srv/app\": {\"pid\": 5, \"cmd\": \"x\", \"startedAt\": \"y\"}}");
  const std::string before = registry_text();
  KillTarget target = process_target("node", static_cast<std::uint32_t>(gone));
  target.registry_key = "/srv/app";
  expect_result(kill(target), "node", false, std::string("No such process (os error 3)"));
  EXPECT_EQ(registry_text(), before);
  EXPECT_FALSE(std::filesystem::exists(kill_history_path(data.path())));
}

TEST_F(KillJobTest, AFailedRegistryRemovalStillCountsAsSuccessAndRecordsHistory) {
  FakeDocker docker;
  write_registry("not json");
  KillTarget target = container_target("web", "ok-1");
  target.registry_key = "/srv/app";
  expect_result(kill(target), "web", true, std::nullopt);
  EXPECT_EQ(registry_text(), "not json");
  EXPECT_EQ(load_kill_history(data.path()).size(), 1u);
}

TEST(StopProcessTree, PidsThatNameNoSingleProcessAreNeverSignalled) {
  // kill() would read 0 as this process group and a pid above INT_MAX as a negative group id.
  for (std::uint32_t pid : {0u, static_cast<std::uint32_t>(INT_MAX) + 1u, 4294967295u}) {
    Status stopped = platform::stop_process_tree(pid).value();
    ASSERT_FALSE(stopped.ok()) << pid;
    EXPECT_EQ(stopped.error(), "No such process (os error 3)");
  }
}

TEST(StopProcessTree, AThreadIdIsNoProcessOfItsOwn) {
  // /proc answers for a thread's id too; signalling it would stop the whole process.
  Child child({"python3", "-c",
               "import threading, time\nthreading.Thread(target=time.sleep, args=(300,)).start()\ntime.sleep(300)"});
  pid_t thread = -1;
  const auto tasks = "/proc/" + std::to_string(child.pid()) + "/task";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (thread < 0 && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
      const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
      if (tid != child.pid()) thread = tid;
    }
    if (thread < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(thread, 0) << "the child's second thread did not start";
  Status stopped = platform::stop_process_tree(static_cast<std::uint32_t>(thread)).value();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "No such process (os error 3)");
  EXPECT_FALSE(has_ended(child.pid()));
}

// Whether a process has ended: gone, or ended with none of its threads left. A process whose main
// thread has ended while others run on shows a zombie's state but still runs.
bool process_gone(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return true;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  std::vector<std::string> f;
  while (fields >> field) f.push_back(field);
  if (f.size() < 18) return true;
  const bool zombie = f[0] == "Z" || f[0] == "X";
  return zombie && f[17] == "1";  // field 20, the thread count
}

bool wait_until_gone(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!process_gone(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A python3 process whose main thread ends while a second thread sleeps on: the process runs, but
// its main thread shows a zombie's state.
std::vector<std::string> ended_main_thread_command() {
  return {"python3", "-c",
          "import threading, ctypes, time\n"
          "threading.Thread(target=time.sleep, args=(300,)).start()\n"
          "ctypes.CDLL(None).pthread_exit(None)\n"};
}

TEST_F(KillJobTest, AProcessWhoseMainThreadEndedIsListedAndStopped) {
  TempDir folder;
  Child child(ended_main_thread_command(), folder.path());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (process_state(child.pid()) != 'Z' && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(process_state(child.pid()), 'Z') << "the main thread did not end";
  ASSERT_FALSE(process_gone(child.pid()));

  // Listed as running, with what its running thread shows.
  platform::ProcessTable table;
  table.refresh();
  const platform::ProcessInfo* listed = nullptr;
  for (const auto& p : table.processes()) {
    if (p.pid == static_cast<std::uint32_t>(child.pid())) listed = &p;
  }
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->name, "python3");
  ASSERT_EQ(listed->args.size(), 3u);
  EXPECT_EQ(listed->args[1], "-c");
  EXPECT_EQ(listed->cwd, testing::canonical_text(folder.path()));
  EXPECT_GT(listed->memory_bytes, 0u);

  KillTarget target = process_target("python3", static_cast<std::uint32_t>(child.pid()));
  expect_result(kill(target), "python3", true, std::nullopt);
  EXPECT_TRUE(wait_until_gone(child.pid()));
  EXPECT_EQ(load_kill_history(data.path()).size(), 1u);
}

TEST_F(KillJobTest, APidNowHeldByAnotherProgramIsNotStopped) {
  // A listed python3 has ended and its pid now belongs to a sleep.
  Child sleeper({"sleep", "300"});
  ASSERT_TRUE(testing::wait_until_idle(sleeper.pid(), std::chrono::seconds(10)));
  write_registry("{\"/srv/app\": {\"pid\": 5, \"cmd\": \"x\", \"startedAt\": \"y\"}}");
  const std::string before = registry_text();
  KillTarget target = process_target("python3", static_cast<std::uint32_t>(sleeper.pid()));
  target.registry_key = "/srv/app";
  expect_result(kill(target), "python3", false,
                "recusado: o PID " + std::to_string(sleeper.pid()) + " agora pertence a outro programa (sleep)");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(has_ended(sleeper.pid()));
  EXPECT_EQ(registry_text(), before);
  EXPECT_FALSE(std::filesystem::exists(kill_history_path(data.path())));
}

TEST_F(KillJobTest, TheNameIsComparedByTheScansRules) {
  // A python3 that renamed itself is still listed, and so stopped, as python3 (through its
  // executable); a process named by no rule of the scan is compared by its own name.
  Child renamed({"python3", "-c",
                 "import ctypes, time\nctypes.CDLL(None).prctl(15, b'my-server', 0, 0, 0)\ntime.sleep(300)\n"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (platform::find_process(static_cast<std::uint32_t>(renamed.pid())).value_or(platform::ProcessInfo{}).name !=
             "my-server" &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto now = platform::find_process(static_cast<std::uint32_t>(renamed.pid()));
  ASSERT_TRUE(now.has_value());
  ASSERT_EQ(now->name, "my-server");
  // "python3", or the name of the python program in its folder that python3 leads to.
  const std::string scan_name = listed_name(*now);
  EXPECT_TRUE(scan_name.starts_with("python")) << scan_name;
  expect_result(kill(process_target("my-server", static_cast<std::uint32_t>(renamed.pid()))), "my-server", false,
                "recusado: o PID " + std::to_string(renamed.pid()) + " agora pertence a outro programa (" + scan_name +
                    ")");
  expect_result(kill(process_target(scan_name, static_cast<std::uint32_t>(renamed.pid()))), scan_name, true,
                std::nullopt);
  EXPECT_TRUE(wait_until_ended(renamed.pid()));
}

TEST_F(KillJobTest, TheRowsStartTimeDecidesWhetherThePidStillNamesIt) {
  Child sleeper({"sleep", "300"});
  ASSERT_TRUE(testing::wait_until_idle(sleeper.pid(), std::chrono::seconds(10)));
  const auto pid = static_cast<std::uint32_t>(sleeper.pid());
  const auto now = platform::find_process(pid);
  ASSERT_TRUE(now.has_value());
  ASSERT_GT(now->start_time, 0u);

  // The row's process started earlier and has gone; another took its pid.
  KillTarget earlier = process_target("sleep", pid);
  earlier.started_at_epoch = now->start_time - 100;
  earlier.registry_key = "/srv/app";
  write_registry("{\"/srv/app\": {\"pid\": 5, \"cmd\": \"x\", \"startedAt\": \"y\"}}");
  const std::string before = registry_text();
  expect_result(kill(earlier), "sleep", false,
                "recusado: o PID " + std::to_string(pid) + " agora pertence a outro programa (sleep)");
  EXPECT_FALSE(has_ended(sleeper.pid()));
  EXPECT_EQ(registry_text(), before);
  EXPECT_FALSE(std::filesystem::exists(kill_history_path(data.path())));

  // The same start time is the same process, whatever name the row gave it.
  KillTarget same = process_target("node", pid);
  same.started_at_epoch = now->start_time;
  expect_result(kill(same), "node", true, std::nullopt);
  EXPECT_TRUE(wait_until_ended(sleeper.pid()));
}

// The first program of that name on PATH, or empty.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const auto candidate = std::filesystem::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// The path python3 on PATH runs as, as it names itself ("…/bin/python3").
std::string python3_interpreter() {
  FILE* out = ::popen("python3 -c 'import sys; print(sys.executable)'", "r");
  if (out == nullptr) return {};
  char line[4096] = {};
  const bool read = std::fgets(line, sizeof line, out) != nullptr;
  ::pclose(out);
  std::string path = read ? line : "";
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

TEST_F(KillJobTest, AProcessThatRenamedItselfSinceTheListIsStillStopped) {
  // Each process renames itself on SIGUSR2, after the list has named it.
  const std::string node = on_path("node");
  // The interpreter itself, not a wrapper that starts it (pyenv's shims are shell scripts).
  const std::string python3 = python3_interpreter();
  ASSERT_FALSE(python3.empty());
  TempDir folder;
  std::filesystem::create_directories(folder / "venv" / "bin");
  // As a venv made by the system's python3 holds it.
  std::filesystem::create_symlink("/usr/bin/python3", folder / "venv" / "bin" / "python");
  const std::string python_renames_on_signal =
      "import signal\n"
      "def rename(*_):\n"
      "    {}\n"
      "signal.signal(signal.SIGUSR2, rename)\n"
      "while True:\n"
      "    signal.pause()\n";
  auto python_code = [&](const std::string& rename) {
    std::string code = python_renames_on_signal;
    code.replace(code.find("{}"), 2, rename);
    return code;
  };
  auto node_code = [](const std::string& title) {
    return "process.on('SIGUSR2', () => { process.title = '" + title + "'; });\nsetInterval(() => {}, 1 << 30);\n";
  };
  if (!node.empty()) {
    write_file(folder / "codex", "#!" + node + "\n" + node_code("my agent"));
    std::filesystem::permissions(folder / "codex", std::filesystem::perms::owner_all);
  }

  struct Case {
    std::string label;
    std::vector<std::string> command;
    std::string listed_as;
    // Whether the name alone (a caller that sends no start time) still finds it the same process:
    // not once it has rewritten its own arguments as well.
    bool name_alone_will_do;
  };
  std::vector<Case> cases = {
      {"python3 renamed through prctl",
       {python3, "-c", python_code("import ctypes; ctypes.CDLL(None).prctl(15, b'worker', 0, 0, 0)")},
       "python3",
       true},
      {"a venv's python renamed through /proc/self/comm",
       {(folder / "venv" / "bin" / "python").string(), "-c", python_code("open('/proc/self/comm', 'w').write('worker')")},
       "python",
       true},
  };
  if (!node.empty()) {
    cases.push_back({"a node script named codex that sets its title", {(folder / "codex").string()}, "codex", false});
    cases.push_back({"node -e that sets its title to codex", {node, "-e", node_code("codex")}, "node", true});
  } else {
    ADD_FAILURE() << "no node on PATH: the node cases did not run";
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Child child(c.command);
    const auto pid = static_cast<std::uint32_t>(child.pid());
    ASSERT_TRUE(testing::wait_until_idle(child.pid(), std::chrono::seconds(30)));
    const auto listed = platform::find_process(pid);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed_name(*listed), c.listed_as);

    ::kill(child.pid(), SIGUSR2);
    std::optional<platform::ProcessInfo> renamed;
    ASSERT_TRUE(testing::poll_until(
        [&] {
          renamed = platform::find_process(pid);
          return renamed && renamed->name != listed->name;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(10)));

    KillTarget target = process_target(c.listed_as, pid);
    const auto by_name = refusal_of_another_process(target, *renamed);
    EXPECT_EQ(!by_name.has_value(), c.name_alone_will_do) << by_name.value_or("accepted");

    target.started_at_epoch = listed->start_time;
    expect_result(kill(target), c.listed_as, true, std::nullopt);
    EXPECT_TRUE(wait_until_ended(child.pid()));
  }
}

// The processes that were orphaned below this test process while it is their subreaper, that is
// the survivors of a tree it started and stopped; ended ones are reaped.
std::vector<pid_t> reap_and_list_orphans() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::vector<pid_t> running;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (parent_of(pid) == ::getpid() && !has_ended(pid)) running.push_back(pid);
  }
  return running;
}

// How many children the main thread of `pid` has.
std::size_t children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::size_t count = 0;
  for (pid_t child; in >> child;) ++count;
  return count;
}

// A python3 process that starts `width` children doing the same `depth` levels down, then forks
// waiting children again and again, each new one replacing the oldest once `width` run.
std::vector<std::string> keep_forking_command(int width, int depth) {
  return {"python3", "-c",
          "import os, signal, sys\n"
          "width, depth = int(sys.argv[1]), int(sys.argv[2])\n"
          "def forker(depth):\n"
          "    for _ in range(width if depth > 0 else 0):\n"
          "        if os.fork() == 0:\n"
          "            forker(depth - 1)\n"
          "    children = []\n"
          "    while True:\n"
          "        child = os.fork()\n"
          "        if child == 0:\n"
          "            while True:\n"
          "                signal.pause()\n"
          "        children.append(child)\n"
          "        if len(children) > width:\n"
          "            oldest = children.pop(0)\n"
          "            os.kill(oldest, signal.SIGKILL)\n"
          "            os.waitpid(oldest, 0)\n"
          "forker(depth)\n",
          std::to_string(width), std::to_string(depth)};
}

TEST(StopProcessTree, NothingForkedDuringTheStopSurvivesIt) {
  // This test process becomes the subreaper of what it starts: a member that escaped the stop
  // (orphaned when its parent ended first) lands here, where it is found and ended.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Shape {
    const char* label;
    int width;
    int depth;
  };
  for (const Shape& shape : {Shape{"a target that keeps forking", 16, 0}, Shape{"a tree whose members keep forking", 3, 2}}) {
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(std::string(shape.label) + ", round " + std::to_string(round));
      auto target = std::make_unique<Child>(keep_forking_command(shape.width, shape.depth));
      // Under way once the target has started its children and a row of waiting ones.
      const std::size_t started = static_cast<std::size_t>(shape.depth > 0 ? 2 * shape.width : shape.width);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (children_of(target->pid()) < started && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      Status stopped = platform::stop_process_tree(static_cast<std::uint32_t>(target->pid())).value();
      EXPECT_TRUE(stopped.ok()) << stopped.error();
      const auto survivors = reap_and_list_orphans();
      EXPECT_TRUE(survivors.empty()) << survivors.size() << " survivors, the first " << survivors.front();
      for (pid_t pid : survivors) {
        for (pid_t below : descendants_of(pid)) ::kill(below, SIGKILL);
        ::kill(pid, SIGKILL);
      }
      target.reset();
      for (int i = 0; i < 100 && !reap_and_list_orphans().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(KillRequest, EmptyRequestGivesNoResults) {
  TempDir data;
  EXPECT_TRUE(kill_processes({}, data.path()).empty());
}

TEST(KillRequest, ResultsComeInRequestOrder) {
  TempDir data;
  FakeDocker docker;
  Child sleeper({"sleep", "300"});
  auto results = kill_processes({container_target("slow", "ok-slow"), process_target("missing", 0),
                                 container_target("fast", "ok-fast"),
                                 process_target("sleep", static_cast<std::uint32_t>(sleeper.pid()))},
                                data.path());
  ASSERT_EQ(results.size(), 4u);
  expect_result(results[0], "slow", true, std::nullopt);
  expect_result(results[1], "missing", false, std::string("No such process (os error 3)"));
  expect_result(results[2], "fast", true, std::nullopt);
  expect_result(results[3], "sleep", true, std::nullopt);
  EXPECT_TRUE(wait_until_ended(sleeper.pid()));
}

TEST(KillRequest, FiftyTargetsRemoveTheirEntriesAndAppendFiftyRecords) {
  FakeDocker docker;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir data;
    std::vector<std::unique_ptr<Child>> sleepers;
    std::vector<KillTarget> targets;
    json::Value others = json::Value::object();
    json::Value all = json::Value::object();
    for (int i = 0; i < 50; ++i) {
      KillTarget target;
      if (i % 2 == 0) {
        sleepers.push_back(std::make_unique<Child>(std::vector<std::string>{"sleep", "300"}));
        target = process_target("sleep", static_cast<std::uint32_t>(sleepers.back()->pid()));
      } else {
        target = container_target("c" + std::to_string(i), "ok-" + std::to_string(i));
      }
      target.registry_key = "/srv/target-" + std::to_string(i);
      target.memory_bytes = static_cast<std::uint64_t>(i);
      targets.push_back(target);
      // Each target's entry sits between entries of other servers, some in forms only other tools write.
      auto other = json::parse("{\"pid\": " + std::to_string(1000 + i) +
                               ", \"port\": null, \"cmd\": \"vite --port 51" + std::to_string(i) +
                               "\", \"startedAt\": \"2024-01-0" + std::to_string(i % 9 + 1) +
                               "\", \"note\": {\"x\": [1.50, 2e3, \"ç\\\"\"]}}");
      ASSERT_TRUE(other.ok());
      others.push_member("/srv/other-" + std::to_string(i), other.value());
      all.push_member("/srv/other-" + std::to_string(i), other.value());
      auto entry = json::parse(i % 3 == 0 ? "[1, 80, \"npm start\", null, \"now\"]"
                                          : "{\"pid\": 1, \"cmd\": \"npm start\", \"startedAt\": \"now\"}");
      ASSERT_TRUE(entry.ok());
      all.push_member(*target.registry_key, entry.value());
    }
    write_file(registry_path(data.path()), json::write_pretty(all));
    for (int i = 0; i < 3; ++i) {
      append_kill_history_at(data.path(), KillHistoryEntry{"old", std::nullopt, std::nullopt, std::nullopt}, 1);
    }

    auto results = kill_processes(targets, data.path());

    ASSERT_EQ(results.size(), 50u);
    for (std::size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i].name, targets[i].name);
      EXPECT_TRUE(results[i].ok) << targets[i].name << ": " << results[i].error.value_or("");
    }
    EXPECT_EQ(read_file(registry_path(data.path())), json::write_pretty(others));
    auto history = load_kill_history(data.path());
    ASSERT_EQ(history.size(), 53u);
    std::vector<bool> seen(50, false);
    for (std::size_t i = 3; i < history.size(); ++i) {
      ASSERT_TRUE(history[i].entry.memory_freed_bytes.has_value());
      const auto index = *history[i].entry.memory_freed_bytes;
      ASSERT_LT(index, 50u);
      EXPECT_FALSE(seen[index]) << "twice: " << index;
      seen[index] = true;
      EXPECT_EQ(history[i].entry.command, targets[index].name);
    }
    for (const auto& sleeper : sleepers) EXPECT_TRUE(wait_until_ended(sleeper->pid()));
  }
}

TEST_F(KillJobTest, AZombieHasEndedAndFailsAsAnEndedProcess) {
  Child maker(testing::zombie_maker_command());
  const pid_t zombie = testing::wait_for_zombie_child(maker.pid(), std::chrono::seconds(20));
  ASSERT_GT(zombie, 0) << "no zombie appeared";
  write_registry("{\"/srv/app\": {\"pid\": 5, \"cmd\": \"x\", \"startedAt\": \"y\"}}");
  const std::string before = registry_text();
  KillTarget target = process_target("python3", static_cast<std::uint32_t>(zombie));
  target.registry_key = "/srv/app";

  expect_result(kill(target), "python3", false, std::string("No such process (os error 3)"));
  auto results = kill_processes({target}, data.path());
  ASSERT_EQ(results.size(), 1u);
  expect_result(results[0], "python3", false, std::string("No such process (os error 3)"));

  EXPECT_EQ(registry_text(), before);
  EXPECT_FALSE(std::filesystem::exists(kill_history_path(data.path())));
  EXPECT_FALSE(has_ended(maker.pid())) << "the zombie's parent was stopped";
}

TEST_F(KillJobTest, PidOneIsNeverStoppedEvenOutsideTheAncestorChain) {
  // As inside a container or another pid namespace, where this program's ancestors do not reach 1.
  const std::vector<std::uint32_t> no_ancestors{static_cast<std::uint32_t>(::getpid())};
  FakeDocker docker;
  KillTarget init = process_target("init", 1);
  KillTarget init_container = container_target("c", "ok-1");
  init_container.pid = 1;
  for (const KillTarget& target : {init, init_container}) {
    expect_result(kill_one_target(target, no_ancestors, ProtectedLookup(), data.path()), target.name, false,
                  std::string(kRefusedOwnProcess));
  }
  EXPECT_EQ(docker.calls(), "");
  EXPECT_FALSE(std::filesystem::exists(kill_history_path(data.path())));
}

TEST_F(KillJobTest, ATreeWhoseChildrenComeAndGoIsStoppedWholeAndNothingElse) {
  // The shell starts a short-lived child again and again: some children of the snapshot have
  // ended (and their pids may be taken) by the time the stop reaches them.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Child bystander({"sleep", "300"});
    Child root({"sh", "-c", "while :; do sleep 0.001; done"});
    ASSERT_TRUE(testing::wait_until_idle(bystander.pid(), std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto below = descendants_of(root.pid());

    expect_result(kill(process_target("sh", static_cast<std::uint32_t>(root.pid()))), "sh", true, std::nullopt);
    EXPECT_TRUE(wait_until_ended(root.pid()));
    for (pid_t pid : below) EXPECT_TRUE(wait_until_ended(pid)) << "pid " << pid << " still runs";
    EXPECT_FALSE(has_ended(bystander.pid()));
  }
}

TEST(KillRequest, ARepeatedTargetAnswersLikeTheFirstAndCountsOnce) {
  TempDir data;
  FakeDocker docker;
  Child sleeper({"sleep", "300"});
  Child protected_sleeper({"sleep", "300"});
  testing::write_file(data / "corvane-protected.json", "{\"folders\": [\"/srv/keep\"]}");
  const auto pid = static_cast<std::uint32_t>(sleeper.pid());
  KillTarget first = process_target("sleep", pid);
  first.memory_bytes = 100;
  KillTarget again = process_target("sleep (de novo)", pid);
  again.kind = Kind::python;  // the same process, whatever kind the row says
  KillTarget kept = process_target("kept", static_cast<std::uint32_t>(protected_sleeper.pid()));
  kept.folder = "/srv/keep";
  KillTarget kept_again = process_target("kept again", static_cast<std::uint32_t>(protected_sleeper.pid()));

  auto results = kill_processes({first, container_target("web", "ok-1"), again, kept, container_target("web 2", "ok-1"),
                                 kept_again},
                                data.path());

  ASSERT_EQ(results.size(), 6u);
  expect_result(results[0], "sleep", true, std::nullopt);
  expect_result(results[1], "web", true, std::nullopt);
  expect_result(results[2], "sleep (de novo)", true, std::nullopt);
  expect_result(results[3], "kept", false, std::string(kRefusedProtected));
  expect_result(results[4], "web 2", true, std::nullopt);
  // Without its folder the repeat would not be protected: it answers as the first, and the
  // process lives on.
  expect_result(results[5], "kept again", false, std::string(kRefusedProtected));
  EXPECT_TRUE(wait_until_ended(sleeper.pid()));
  EXPECT_FALSE(has_ended(protected_sleeper.pid()));
  EXPECT_EQ(docker.calls(), "stop ok-1\n");
  auto history = load_kill_history(data.path());
  ASSERT_EQ(history.size(), 2u);
  std::vector<std::string> commands{history[0].entry.command, history[1].entry.command};
  std::sort(commands.begin(), commands.end());
  EXPECT_EQ(commands, (std::vector<std::string>{"sleep", "web"}));
}

TEST(RepeatedTargets, TheFirstOfEachProcessOrContainerIsHandled) {
  KillTarget no_pid = process_target("n", 1);
  no_pid.pid.reset();
  KillTarget docker_with_pid = container_target("c", "a");
  docker_with_pid.pid = 7;
  KillTarget no_container = container_target("c", "");
  no_container.container_id.reset();
  const std::vector<KillTarget> targets{process_target("a", 7), docker_with_pid,  container_target("b", "a"),
                                        process_target("c", 7), no_pid,           no_pid,
                                        no_container,           no_container,     process_target("d", 8)};
  const std::vector<std::optional<std::size_t>> expected{std::nullopt, std::nullopt, 1,            0,           std::nullopt,
                                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(earlier_duplicates(targets), expected);
}

// Runs `body` on a thread of its own whose whole identity is the unprivileged user "nobody"
// (65534); the threads it starts inherit it. The rest of the test process keeps its own.
template <class F>
void as_unprivileged_thread(F body) {
  std::thread thread([&] {
    // The raw calls change this thread only (the C library's wrappers would change every thread).
    ASSERT_EQ(::syscall(SYS_setgroups, 0, nullptr), 0);
    ASSERT_EQ(::syscall(SYS_setresgid, 65534, 65534, 65534), 0);
    ASSERT_EQ(::syscall(SYS_setresuid, 65534, 65534, 65534), 0);
    body();
  });
  thread.join();
}

// A protected file that exists but cannot be read or parsed: nothing can be told to be
// unprotected, so every target fails naming the list, and nothing is stopped or recorded.
TEST(KillRequest, AnUnreadableProtectedListStopsNothing) {
  struct Case {
    std::string label;
    std::function<void(const std::filesystem::path&)> make;
    std::string error_start;
  };
  const std::string refused(kProtectedListUnreadable);
  const std::vector<Case> cases{
      {"bad JSON", [](const auto& file) { testing::write_file(file, "{\"pids\": [1,"); }, refused},
      {"not the list", [](const auto& file) { testing::write_file(file, "{\"pids\": [-1]}"); }, refused},
      {"not UTF-8", [](const auto& file) { testing::write_file(file, "{\"folders\": [\"\xff\"]}"); },
       refused + "stream did not contain valid UTF-8"},
      {"a folder", [](const auto& file) { std::filesystem::create_directory(file); },
       refused + "Is a directory (os error 21)"},
  };
  FakeDocker docker;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir data;
    c.make(data / "corvane-protected.json");
    testing::write_file(registry_path(data.path()), "{\"/srv/app\": {\"pid\": 5, \"cmd\": \"x\", \"startedAt\": \"y\"}}");
    Child sleeper({"sleep", "300"});
    KillTarget process = process_target("sleep", static_cast<std::uint32_t>(sleeper.pid()));
    process.registry_key = "/srv/app";
    KillTarget own = process_target("me", static_cast<std::uint32_t>(::getpid()));

    auto results = kill_processes({process, container_target("web", "ok-1"), own}, data.path());

    ASSERT_EQ(results.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_FALSE(results[i].ok);
      EXPECT_TRUE(results[i].error.value_or("").starts_with(c.error_start)) << results[i].error.value_or("");
    }
    expect_result(results[2], "me", false, std::string(kRefusedOwnProcess));  // its own refusal comes first
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(has_ended(sleeper.pid()));
    EXPECT_EQ(docker.calls(), "");
    EXPECT_EQ(testing::read_file(registry_path(data.path())),
              "{\"/srv/app\": {\"pid\": 5, \"cmd\": \"x\", \"startedAt\": \"y\"}}");
    EXPECT_FALSE(std::filesystem::exists(kill_history_path(data.path())));
  }
}

TEST(KillRequest, AProtectedListTheUserMayNotReadStopsNothing) {
  // Root reads any file: the request runs as an unprivileged user where the suite runs as root,
  // and its target is a process of that user, so that only the list stands in the way.
  const bool root = ::geteuid() == 0;
  auto run_request = [&](auto body) {
    if (root) {
      as_unprivileged_thread(body);
    } else {
      body();
    }
  };
  auto start_sleeper = [&] {
    return root ? std::make_unique<Child>(std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534",
                                                                  "--clear-groups", "sleep", "300"})
                : std::make_unique<Child>(std::vector<std::string>{"sleep", "300"});
  };
  TempDir data;
  std::filesystem::permissions(data.path(), std::filesystem::perms(0755));
  const auto file = data / "corvane-protected.json";
  testing::write_file(file, "{\"folders\": [], \"pids\": []}");
  std::filesystem::permissions(file, std::filesystem::perms::none);

  auto sleeper = start_sleeper();
  ASSERT_TRUE(testing::wait_until_idle(sleeper->pid(), std::chrono::seconds(10)));
  std::vector<KillResult> results;
  run_request([&] { results = kill_processes({process_target("sleep", static_cast<std::uint32_t>(sleeper->pid()))}, data.path()); });
  ASSERT_EQ(results.size(), 1u);
  expect_result(results[0], "sleep", false, std::string(kProtectedListUnreadable) + "Permission denied (os error 13)");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(has_ended(sleeper->pid()));
  EXPECT_FALSE(std::filesystem::exists(kill_history_path(data.path())));

  // The same request with the list readable stops the process: the list alone stood in the way.
  std::filesystem::permissions(file, std::filesystem::perms(0644));
  run_request([&] { results = kill_processes({process_target("sleep", static_cast<std::uint32_t>(sleeper->pid()))}, data.path()); });
  ASSERT_EQ(results.size(), 1u);
  expect_result(results[0], "sleep", true, std::nullopt);
  EXPECT_TRUE(wait_until_ended(sleeper->pid()));
}

TEST(KillRequest, AMissingProtectedListProtectsNothing) {
  TempDir data;
  Child sleeper({"sleep", "300"});
  auto results = kill_processes({process_target("sleep", static_cast<std::uint32_t>(sleeper.pid()))}, data.path());
  ASSERT_EQ(results.size(), 1u);
  expect_result(results[0], "sleep", true, std::nullopt);
  EXPECT_TRUE(wait_until_ended(sleeper.pid()));
  // Under a data folder that is missing as well.
  auto none = kill_processes({process_target("gone", 0)}, data / "missing");
  expect_result(none[0], "gone", false, std::string("No such process (os error 3)"));
}

// The states of the processes that still run among `pids`, one letter each.
std::string states_of(const std::vector<pid_t>& pids) {
  std::string states;
  for (pid_t pid : pids) {
    if (!has_ended(pid)) states += process_state(pid);
  }
  return states;
}

// A pipe whose reading end the processes started while it exists inherit, and whose writing end
// only this process holds: a process that waits to read it ends when this test process does,
// whatever became of its own parent.
class LifeLine {
 public:
  LifeLine() { ok_ = ::pipe(fds_) == 0; }
  ~LifeLine() {
    if (!ok_) return;
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  LifeLine(const LifeLine&) = delete;
  LifeLine& operator=(const LifeLine&) = delete;
  bool ok() const { return ok_; }
  int reading_end() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  bool ok_ = false;
};

// A python3 process with `count` children that wait on `life_line` until this test process ends.
std::vector<std::string> wide_tree_command(int count, const LifeLine& life_line) {
  return {"python3", "-c",
          "import os, signal, sys\n"
          "count, life_line = int(sys.argv[1]), int(sys.argv[2])\n"
          "for _ in range(count):\n"
          "    if os.fork() == 0:\n"
          "        os.read(life_line, 1)\n"
          "        os._exit(0)\n"
          "while True:\n"
          "    signal.pause()\n",
          std::to_string(count), std::to_string(life_line.reading_end())};
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Lowers this process's limit of open descriptors for the life of the object.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    set_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
};

TEST(StopProcessTree, ATreeOfMoreMembersThanTheDescriptorLimitIsEndedWhole) {
  constexpr int kChildren = 120;
  LifeLine life_line;
  ASSERT_TRUE(life_line.ok());
  Child root(wide_tree_command(kChildren, life_line));
  ASSERT_TRUE(testing::poll_until([&] { return children_of(root.pid()) == kChildren; }, std::chrono::seconds(120),
                                  std::chrono::milliseconds(10)))
      << children_of(root.pid()) << " children started";
  const std::vector<pid_t> below = descendants_of(root.pid());
  ASSERT_EQ(below.size(), static_cast<std::size_t>(kChildren));

  Status stopped = make_error("not run");
  {
    // Room for what the stop opens at a time, far less than the tree has members.
    DescriptorLimit limit(open_descriptors() + 24);
    ASSERT_TRUE(limit.set());
    ASSERT_LT(open_descriptors() + 24, static_cast<std::size_t>(kChildren));
    stopped = platform::stop_process_tree(static_cast<std::uint32_t>(root.pid())).value();
  }
  EXPECT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_TRUE(wait_until_ended(root.pid()));
  std::size_t running = 0;
  for (pid_t pid : below) running += has_ended(pid) ? 0 : 1;
  EXPECT_EQ(running, 0u) << "members still running after the stop answered";
  for (pid_t pid : below) {
    if (!has_ended(pid)) ::kill(pid, SIGKILL);
  }
}

// Runs `body` in a child of this test process in which no signal SIGKILL can be sent (kill and
// pidfd_send_signal fail with EPERM), as under a security policy that allows SIGSTOP but not
// SIGKILL; returns what `body` wrote to the pipe it is given.
std::string with_sigkill_refused(const std::function<void(int)>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kill, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SIGKILL, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      const char failed[] = "the filter could not be set";
      (void)!::write(pipe_fds[1], failed, sizeof failed - 1);
      ::_exit(1);
    }
    body(pipe_fds[1]);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return out;
}

TEST(StopProcessTree, ATargetThatCannotBeEndedIsLetRunAgainWithItsTree) {
  ProcessTree tree;
  ASSERT_EQ(tree.below().size(), 3u) << "the tree did not start";
  const std::string answer = with_sigkill_refused([&](int out) {
    Status stopped = platform::stop_process_tree(static_cast<std::uint32_t>(tree.root())).value();
    const std::string text = stopped.ok() ? std::string("ok") : "error: " + stopped.error();
    (void)!::write(out, text.data(), text.size());
  });
  EXPECT_EQ(answer, "error: o processo " + std::to_string(tree.root()) +
                        " nao pode ser encerrado: Operation not permitted (os error 1)");
  // Answered: nothing of the tree is held still any more, and all of it runs on.
  std::vector<pid_t> members = tree.below();
  members.push_back(tree.root());
  EXPECT_EQ(states_of(members).find('T'), std::string::npos) << states_of(members);
  EXPECT_EQ(states_of(members).size(), members.size()) << "a member ended";
}

TEST(StopProcessTree, TheProgramsEndWaitsForTheStopsUnderWayAndRefusesNewOnes) {
  // In a child of its own: once the end has begun, this process stops nothing more.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int kWaiters = 20;  // each one holds the walk up for a tenth of a second at least
        Child root({CORVANE_VFORK_WAITER, std::to_string(kWaiters)});
        std::vector<pid_t> members;
        testing::poll_until(
            [&] {
              members = descendants_of(root.pid());
              return members.size() == 2 * kWaiters;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(10));
        members.push_back(root.pid());
        auto stop = std::async(std::launch::async, [&] {
          return platform::stop_process_tree(static_cast<std::uint32_t>(root.pid())).value();
        });
        // Under way once the target is held still.
        testing::poll_until([&] { return process_state(root.pid()) == 'T'; }, std::chrono::seconds(30),
                            std::chrono::milliseconds(1));
        const bool under_way = stop.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        platform::finish_stops_before_exit();
        // Read at once: a stop cut off here would leave its members held still, its walk taking
        // seconds more.
        const std::string left = states_of(members);
        const Status stopped = stop.get();
        Child bystander({"sleep", "300"});
        const Status later = platform::stop_process_tree(static_cast<std::uint32_t>(bystander.pid())).value();
        std::fprintf(stderr, "under way %d, stopped %s, left '%s', later %s\n", under_way,
                     stopped.ok() ? "ok" : stopped.error().c_str(), left.c_str(),
                     later.ok() ? "ok" : later.error().c_str());
        const bool fine = under_way && stopped.ok() && left.empty() && !later.ok() &&
                          later.error() == platform::kStopRefusedWhileEnding && !has_ended(bystander.pid());
        bystander.kill();
        std::exit(fine ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane
