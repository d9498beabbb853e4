// The dispatcher's table, argument rules, threads and reply forms, with bodies that only record how
// they were called.

#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lib/command_table.h"
#include "lib/dispatch_support.h"
#include "lib/responder.h"
#include "lib/task_runtime.h"
#include "support/poll.h"

namespace corvane {
namespace {

using testing::BodyLog;
using testing::make_call;
using testing::reply_text;
using testing::ReplyBox;

// One row of the argument table: the command, its JSON arguments, and what must happen to them.
struct ArgCase {
  std::string command;
  std::string args;
  // Accepted: the body's record line. Rejected: the argument key the rejection must name.
  bool accepted;
  // For an accepted call, the first line the body must log; for a rejected call, the argument key
  // that must appear in backticks in the error.
  std::string expected;
};

// Used by PrintToString in SCOPED_TRACE, so a failure names the case by its command and arguments.
std::ostream& operator<<(std::ostream& out, const ArgCase& c) { return out << c.command << " " << c.args; }

// A snapshot record in object form; its pid 7 is what the recording body logs.
const std::string kSnapshot =
    R"({"pid":7,"tipo":"node","pasta":"/p","comando":"node a","portas":[3000],"cpu":1.5,"memoria_mb":12,"ativo":"2 min","rastreado":true})";
// The same kind of record in positional array form with pid 8, so one accepted case shows that
// both forms are read and logs pids=[7,8].
const std::string kSnapshotArray = R"([8,"python","/q","py",[],3,0,"1 h",false])";
const std::string kTarget = R"({"kind":"node","pid":7,"name":"node.exe","memory_bytes":10})";
// A fragment without braces, so cases can append a snapshot or leave it out; the padded apiKey " k
// " shows the key reaches the body unchanged.
const std::string kAiArgs = R"("provider":"openai","apiKey":" k ","model":"m")";

// Rules these cases pin down: key names are case-sensitive, the last of two duplicate keys wins,
// integers accept neither a fraction nor an exponent (1.0 and 1e3 are rejected) nor a value one
// past the u32 or u64 maximum, and keys are read in table order, so the first bad key is the one
// named. An accepted kill logs only prepare_kill, because its jobs run afterwards.
const ArgCase kArgCases[] = {
    // No arguments: anything given is ignored.
    {"list_processes", "{}", true, "list_processes"},
    {"list_processes", R"({"x":1,"targets":null})", true, "list_processes"},
    {"list_processes", "null", true, "list_processes"},
    {"get_protected", R"({"folder":5})", true, "get_protected"},
    {"get_kill_history", "[1,2]", true, "get_kill_history"},
    {"load_api_key", R"({"key":"x"})", true, "load_api_key"},

    // toggle_protected: folder, optional text; pid, optional u32.
    {"toggle_protected", "{}", true, "toggle_protected folder=- pid=-"},
    {"toggle_protected", R"({"folder":null,"pid":null})", true, "toggle_protected folder=- pid=-"},
    {"toggle_protected", R"({"folder":"C:\\Dev\\App\\","pid":null})", true,
     R"(toggle_protected folder="C:\\Dev\\App\\" pid=-)"},
    {"toggle_protected", R"({"folder":"","pid":0})", true, R"(toggle_protected folder="" pid=0)"},
    {"toggle_protected", R"({"pid":4294967295,"extra":[1]})", true, "toggle_protected folder=- pid=4294967295"},
    {"toggle_protected", R"({"Folder":"x","PID":3})", true, "toggle_protected folder=- pid=-"},
    {"toggle_protected", R"({"pid":1,"pid":2})", true, "toggle_protected folder=- pid=2"},
    {"toggle_protected", R"({"pid":4294967296})", false, "pid"},
    {"toggle_protected", R"({"pid":-1})", false, "pid"},
    {"toggle_protected", R"({"pid":1.0})", false, "pid"},
    {"toggle_protected", R"({"pid":1e3})", false, "pid"},
    {"toggle_protected", R"({"pid":"12"})", false, "pid"},
    {"toggle_protected", R"({"pid":true})", false, "pid"},
    {"toggle_protected", R"({"folder":5})", false, "folder"},
    {"toggle_protected", R"({"folder":["a"]})", false, "folder"},
    {"toggle_protected", R"({"folder":{},"pid":-1})", false, "folder"},  // read in table order

    // open_folder / open_terminal: path, required text.
    {"open_folder", R"({"path":"/tmp/a b"})", true, R"(open_folder path="/tmp/a b")"},
    {"open_folder", R"({"path":""})", true, R"(open_folder path="")"},
    {"open_folder", "{}", false, "path"},
    {"open_folder", R"({"path":null})", false, "path"},
    {"open_folder", R"({"path":5})", false, "path"},
    {"open_folder", R"({"Path":"/tmp"})", false, "path"},
    {"open_terminal", R"({"path":"/srv/app & rm","x":0})", true, R"(open_terminal path="/srv/app & rm")"},
    {"open_terminal", R"({"path":false})", false, "path"},
    {"open_terminal", "[]", false, "path"},

    // tail_log: path, then lines (required u64).
    {"tail_log", R"({"path":"/var/log/a","lines":300})", true, R"(tail_log path="/var/log/a" lines=300)"},
    {"tail_log", R"({"path":"/a","lines":0})", true, R"(tail_log path="/a" lines=0)"},
    {"tail_log", R"({"path":"/a","lines":18446744073709551615})", true,
     R"(tail_log path="/a" lines=18446744073709551615)"},
    {"tail_log", R"({"path":"/a","lines":18446744073709551616})", false, "lines"},
    {"tail_log", R"({"path":"/a"})", false, "lines"},
    {"tail_log", R"({"path":"/a","lines":-1})", false, "lines"},
    {"tail_log", R"({"path":"/a","lines":2.5})", false, "lines"},
    {"tail_log", R"({"path":"/a","lines":3e2})", false, "lines"},
    {"tail_log", R"({"path":"/a","lines":"300"})", false, "lines"},
    {"tail_log", R"({"path":"/a","lines":null})", false, "lines"},
    {"tail_log", R"({"lines":-1})", false, "path"},
    {"tail_log", R"({"path":7,"lines":1})", false, "path"},

    // run_ai_analysis: provider, apiKey, model (required texts), snapshot (array of records).
    {"run_ai_analysis", "{" + kAiArgs + R"(,"snapshot":[]})", true,
     R"(run_ai_analysis provider="openai" apiKey=" k " model="m" pids=[])"},
    {"run_ai_analysis", "{" + kAiArgs + R"(,"snapshot":[)" + kSnapshot + "," + kSnapshotArray + "]}", true,
     R"(run_ai_analysis provider="openai" apiKey=" k " model="m" pids=[7,8])"},
    {"run_ai_analysis", R"({"provider":"x","apiKey":"","model":"","snapshot":[],"extra":1})", true,
     R"(run_ai_analysis provider="x" apiKey="" model="" pids=[])"},
    {"run_ai_analysis", R"({"apiKey":"k","model":"m","snapshot":[]})", false, "provider"},
    {"run_ai_analysis", R"({"provider":"openai","apikey":"k","model":"m","snapshot":[]})", false, "apiKey"},
    {"run_ai_analysis", R"({"provider":"openai","apiKey":null,"model":"m","snapshot":[]})", false, "apiKey"},
    {"run_ai_analysis", R"({"provider":"openai","apiKey":"k","model":5,"snapshot":[]})", false, "model"},
    {"run_ai_analysis", "{" + kAiArgs + "}", false, "snapshot"},
    {"run_ai_analysis", "{" + kAiArgs + R"(,"snapshot":{}})", false, "snapshot"},
    {"run_ai_analysis", "{" + kAiArgs + R"(,"snapshot":[)" + kSnapshot + R"(,{"pid":1}]})", false, "snapshot"},
    {"run_ai_analysis", "{" + kAiArgs + R"(,"snapshot":[[12.0,"node","/p","c",[],0,0,"a",true]]})", false,
     "snapshot"},
    {"run_ai_analysis", "{" + kAiArgs + R"(,"snapshot":[[-1,"node","/p","c",[],0,0,"a",true]]})", false,
     "snapshot"},
    {"run_ai_analysis", "{" + kAiArgs + R"(,"snapshot":[[4294967296,"node","/p","c",[],0,0,"a",true]]})",
     false, "snapshot"},

    // kill_processes: targets, an array of KillTarget; one bad element rejects the whole call.
    {"kill_processes", R"({"targets":[]})", true, "prepare_kill"},
    {"kill_processes", R"({"targets":[)" + kTarget + "]}", true, "prepare_kill"},
    {"kill_processes", "{}", false, "targets"},
    {"kill_processes", R"({"targets":null})", false, "targets"},
    {"kill_processes", R"({"targets":{}})", false, "targets"},
    {"kill_processes", R"({"targets":[)" + kTarget + R"(,{"kind":"node","pid":8}]})", false, "targets"},
    {"kill_processes", R"({"targets":[{"kind":"Docker","name":"c"}]})", false, "targets"},
    {"kill_processes", R"({"targets":[{"kind":"java","name":"c"}]})", false, "targets"},
    {"kill_processes", R"({"targets":[{"kind":"node","pid":-1,"name":"n"}]})", false, "targets"},
    {"kill_processes", R"({"targets":[{"kind":"node","pid":2.5,"name":"n"}]})", false, "targets"},
    {"kill_processes", R"({"targets":[["node",1,null,null,null,"n"]]})", false, "targets"},

    // store_api_key: key, required text, stored unchanged.
    {"store_api_key", R"({"key":"  sk-1 "})", true, R"(store_api_key key="  sk-1 ")"},
    {"store_api_key", R"({"key":""})", true, R"(store_api_key key="")"},
    {"store_api_key", "{}", false, "key"},
    {"store_api_key", R"({"key":null})", false, "key"},
    {"store_api_key", R"({"key":1})", false, "key"},
    {"store_api_key", R"({"Key":"x"})", false, "key"},
};

// Each test gets a fresh log, fresh recording bodies and its own runtime; a test may replace
// single bodies before calling run.
class DispatcherTest : public ::testing::Test {
 protected:
  // Shared with every recording body, so lines logged on worker threads are visible here.
  std::shared_ptr<BodyLog> log = std::make_shared<BodyLog>();
  CommandBodies bodies = testing::recording_bodies(log);
  TaskRuntime runtime{2, 1, 64};

  // Dispatches one call and returns its only reply.
  Reply run(const std::string& name, const std::string& args) {
    ReplyBox box;
    dispatch_with(bodies, runtime, make_call(name, args, box));
    auto replies = box.wait_for(1);
    EXPECT_EQ(replies.size(), 1u) << name << " " << args;
    // With no reply within the wait, a failure stands in, so the caller's checks fail instead of
    // reading an empty vector.
    return replies.empty() ? Reply::failure("no reply") : replies.front();
  }
};

// All cases share one fixture log, so each case only looks at the lines added after its own
// starting size.
TEST_F(DispatcherTest, ArgumentTable) {
  for (const ArgCase& c : kArgCases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    auto before = log->lines().size();
    Reply reply = run(c.command, c.args);
    auto lines = log->lines();
    // Copies the lines this call added, for example only the last one when 40 were already there.
    std::vector<std::string> seen(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    if (c.accepted) {
      EXPECT_TRUE(reply.ok) << reply_text(reply);
      ASSERT_FALSE(seen.empty());
      // Only the first line is compared; an accepted kill call may log more lines after
      // prepare_kill.
      EXPECT_EQ(seen.front(), c.expected);
    } else {
      EXPECT_FALSE(reply.ok) << reply_text(reply);
      // gtest evaluates the streamed message only when the check fails, and that happens only when
      // seen is not empty, so seen.front() is never read from an empty vector.
      EXPECT_TRUE(seen.empty()) << "a body ran: " << seen.front();
      // The error must quote both the command and the offending key in backticks.
      EXPECT_NE(reply.error.find("`" + c.command + "`"), std::string::npos) << reply.error;
      EXPECT_NE(reply.error.find("`" + c.expected + "`"), std::string::npos) << reply.error;
    }
  }
}

TEST_F(DispatcherTest, RejectionCarriesTheReadersMessage) {
  // A bad value gives the command, then the key, then the reader's own message; a missing key gets
  // its own message, which carries no reader text.
  EXPECT_EQ(run("tail_log", R"({"path":"/a","lines":-1})").error,
            "comando `tail_log`: argumento `lines` inválido: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(run("tail_log", R"({"path":"/a"})").error, "comando `tail_log`: falta o argumento obrigatório `lines`");
  EXPECT_EQ(run("open_folder", R"({"path":null})").error,
            "comando `open_folder`: argumento `path` inválido: invalid type: null, expected a string");
  // A target missing its name makes the whole targets argument invalid, and the field-level
  // message is passed on.
  Reply kill = run("kill_processes", R"({"targets":[{"kind":"node","pid":1}]})");
  EXPECT_EQ(kill.error, "comando `kill_processes`: argumento `targets` inválido: missing field `name`");
}

TEST_F(DispatcherTest, NamesAreMatchedWholeAndCaseSensitively) {
  // Case variants, surrounding spaces, a prefix, a longer name, the empty name and a name with a
  // dot must all be unknown.
  for (std::string name : {"Tail_log", "tail_log ", " tail_log", "TAIL_LOG", "tail", "tail_logs", "", "window.close"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_command(name));
    Reply reply = run(name, R"({"path":"/a","lines":1})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "comando desconhecido: `" + name + "`");
  }
  // Unknown names never reach a body, even though the arguments would be valid for tail_log.
  EXPECT_TRUE(log->lines().empty());
  // Every name in the table is recognised, so is_command and the table agree.
  for (const auto& command : command_table()) EXPECT_TRUE(is_command(command.name)) << command.name;
}

TEST_F(DispatcherTest, CallingThreadCommandsAnswerBeforeReturning) {
  for (const auto& command : command_table()) {
    ReplyBox box;
    // One argument object carries path, key and lines, so most commands accept it; a command that
    // rejects it must still answer exactly once.
    dispatch_with(bodies, runtime, make_call(std::string(command.name), R"({"path":"/a","key":"k","lines":1})", box));
    if (command.thread == CommandThread::calling) {
      // A calling-thread command must have answered by the time dispatch_with returns, so the
      // count is checked at once, without waiting.
      EXPECT_EQ(box.count(), 1u) << command.name;
    } else {
      // A task answers later, from a worker.
      EXPECT_EQ(box.wait_for(1).size(), 1u) << command.name;
    }
  }
  // Seven commands run on the calling thread, four as tasks.
  auto calling = std::count_if(command_table().begin(), command_table().end(),
                               [](const CommandInfo& c) { return c.thread == CommandThread::calling; });
  // Eleven commands in all; moving one between threads changes this count.
  EXPECT_EQ(calling, 7);
}

TEST_F(DispatcherTest, ReplyForms) {
  // A text result becomes a JSON string.
  EXPECT_EQ(reply_text(run("tail_log", R"({"path":"/x","lines":2})")), R"(ok "tail of /x")");
  // An error result becomes a failed reply that carries the body's message unchanged.
  EXPECT_EQ(reply_text(run("tail_log", R"({"path":"/missing","lines":2})")),
            "error No such file or directory (os error 2)");
  EXPECT_EQ(reply_text(run("load_api_key", "{}")), R"(ok "stored key")");
  // A successful Status, like the null results of the open commands, answers null.
  EXPECT_EQ(reply_text(run("store_api_key", R"({"key":"k"})")), "ok null");
  EXPECT_EQ(reply_text(run("open_terminal", R"({"path":"/x"})")), "ok null");
  EXPECT_EQ(reply_text(run("list_processes", "{}")), R"(ok [{"id":"proc-1"}])");
  // With no targets, the reply is an empty array built after prepare_kill.
  EXPECT_EQ(reply_text(run("kill_processes", R"({"targets":[]})")), "ok []");

  // The fixture passes bodies to every dispatch_with call, so these replacements apply to the
  // calls that follow.
  bodies.load_api_key = [] { return std::optional<std::string>(); };
  bodies.store_api_key = [](const std::string&) -> Status { return make_error("Cannot create an item"); };
  // A key that is absent answers ok null, not an error.
  EXPECT_EQ(reply_text(run("load_api_key", "{}")), "ok null");
  EXPECT_EQ(reply_text(run("store_api_key", R"({"key":"k"})")), "error Cannot create an item");
}

// The three targets use the object form, the positional array form and a kind written as an
// object, so the test also shows that each form is accepted.
TEST_F(DispatcherTest, KillJobsAllStartAtOnceAndAnswerInRequestOrder) {
  // Each job waits until all three have started: with jobs run one after the other this would
  // time out. The first job then finishes last.
  std::mutex mutex;
  std::condition_variable cv;
  int started = 0;
  bodies.kill_target_blocking = [&](const KillTarget& target, const KillRequest&) {
    std::unique_lock lock(mutex);
    ++started;
    cv.notify_all();
    // Each job waits up to 10 s until all three have started; with jobs run one after another this
    // times out, all is false and the result carries "not concurrent".
    bool all = cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == 3; });
    lock.unlock();
    // Job a finishes last, yet the reply still lists a first: results follow request order, not
    // finish order.
    if (target.name == "a") std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return KillResult{target.name, all, all ? std::nullopt : std::optional<std::string>("not concurrent")};
  };
  Reply reply = run("kill_processes", R"({"targets":[{"kind":"node","pid":1,"name":"a"},)"
                                      R"(["docker",null,"c1",null,null,"b",null],{"kind":{"python":null},"name":"c"}]})");
  EXPECT_EQ(reply_text(reply),
            R"(ok [{"name":"a","ok":true,"error":null},{"name":"b","ok":true,"error":null},)"
            R"({"name":"c","ok":true,"error":null}])");
  // The runtime grew its blocking threads to at least three to run the jobs side by side.
  EXPECT_GE(runtime.blocking_threads(), 3u);
}

TEST_F(DispatcherTest, KillJobsShareTheRequestPreparedOnce) {
  // The protected list can be large: the request is prepared once and its jobs read that one
  // request, none gets a copy of its own.
  std::atomic<int> prepared{0};
  // Counts how many times the request is prepared; it must be once for the whole call.
  bodies.prepare_kill = [&] {
    ++prepared;
    KillRequest request;
    request.never_kill = {7};
    return request;
  };
  std::mutex mutex;
  std::vector<const KillRequest*> seen;
  bodies.kill_target_blocking = [&](const KillTarget& target, const KillRequest& request) {
    std::lock_guard lock(mutex);
    seen.push_back(&request);
    // A job reports ok only if it sees the never_kill list that prepare_kill set.
    return KillResult{target.name, request.never_kill == std::vector<std::uint32_t>{7}, std::nullopt};
  };
  Reply reply = run("kill_processes", R"({"targets":[{"kind":"node","pid":1,"name":"a"},{"kind":"node","pid":2,"name":"b"},)"
                                      R"({"kind":"docker","container_id":"c","name":"c"}]})");
  EXPECT_EQ(reply_text(reply),
            R"(ok [{"name":"a","ok":true,"error":null},{"name":"b","ok":true,"error":null},)"
            R"({"name":"c","ok":true,"error":null}])");
  EXPECT_EQ(prepared.load(), 1);
  ASSERT_EQ(seen.size(), 3u);
  // Every job received the same object, by address, not a copy of its own.
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
}

TEST_F(DispatcherTest, FailedKillJobStandsAtItsPlace) {
  bodies.kill_target_blocking = [](const KillTarget& target, const KillRequest&) -> KillResult {
    // One job throws; the others must still report in their own places.
    if (target.name == "bad") throw std::runtime_error("boom");
    return KillResult{target.name, true, std::nullopt};
  };
  Reply reply = run("kill_processes", R"({"targets":[{"kind":"node","pid":1,"name":"bad"},{"kind":"node","pid":2,"name":"ok"}]})");
  // The failed job's entry carries the fixed name "desconhecido", ok false and the exception text
  // after a fixed prefix, at the failed job's own position in the request.
  EXPECT_EQ(reply_text(reply),
            R"(ok [{"name":"desconhecido","ok":false,"error":"tarefa de kill falhou: a tarefa terminou com uma exceção: boom"},)"
            R"({"name":"ok","ok":true,"error":null}])");
}

// Repeats are matched by pid or container id, not by kind or name: a2 (python, pid 1) repeats a
// (node, pid 1), b2 repeats b, and bad2 repeats the container c.
TEST_F(DispatcherTest, ARepeatedKillTargetGetsNoJobAndAnswersLikeTheFirst) {
  std::atomic<int> jobs{0};
  bodies.kill_target_blocking = [&](const KillTarget& target, const KillRequest&) -> KillResult {
    ++jobs;
    if (target.name == "bad") throw std::runtime_error("boom");
    // pid 2 is refused, so the repeat b2 can be checked to copy a failure too.
    return KillResult{target.name, target.pid != 2u, target.pid == 2u ? std::optional<std::string>("refused") : std::nullopt};
  };
  Reply reply = run("kill_processes", R"({"targets":[{"kind":"node","pid":1,"name":"a"},{"kind":"node","pid":2,"name":"b"},)"
                                      R"({"kind":"python","pid":1,"name":"a2"},{"kind":"node","pid":2,"name":"b2"},)"
                                      R"({"kind":"docker","container_id":"c","name":"bad"},{"kind":"docker","container_id":"c","name":"bad2"}]})");
  // A repeat copies the first answer's ok and error under its own name; a failed first job keeps
  // the fixed name, while its repeat keeps bad2.
  EXPECT_EQ(reply_text(reply),
            R"(ok [{"name":"a","ok":true,"error":null},{"name":"b","ok":false,"error":"refused"},)"
            R"({"name":"a2","ok":true,"error":null},{"name":"b2","ok":false,"error":"refused"},)"
            R"({"name":"desconhecido","ok":false,"error":"tarefa de kill falhou: a tarefa terminou com uma exceção: boom"},)"
            R"({"name":"bad2","ok":false,"error":"tarefa de kill falhou: a tarefa terminou com uma exceção: boom"}])");
  // Six targets but only three distinct ones, so only three jobs run.
  EXPECT_EQ(jobs.load(), 3);
}

TEST_F(DispatcherTest, ThrowingBodiesAnswerOnceWithAFailure) {
  // Bodies on both threads throw: an std::exception, std::bad_alloc, a bare int, and inside
  // prepare_kill and store_api_key.
  bodies.get_protected = []() -> json::Value { throw std::runtime_error("disk on fire"); };
  bodies.list_processes_blocking = []() -> json::Value { throw std::bad_alloc(); };
  bodies.tail_log_blocking = [](const std::string&, std::uint64_t) -> Result<std::string> { throw 42; };
  bodies.prepare_kill = []() -> KillRequest { throw std::logic_error("no table"); };
  bodies.store_api_key = [](const std::string&) -> Status { throw std::runtime_error("bus gone"); };

  struct Expect {
    std::string name, args, error;
  };
  // An std::exception's text follows the fixed prefix, and a non-std throw gets a fixed text
  // instead; the stored key never appears in the error.
  const Expect cases[] = {
      {"get_protected", "{}", "a tarefa terminou com uma exceção: disk on fire"},
      {"list_processes", "{}", "a tarefa terminou com uma exceção: std::bad_alloc"},
      {"tail_log", R"({"path":"/a","lines":1})", "a tarefa terminou com uma exceção desconhecida"},
      {"kill_processes", R"({"targets":[]})", "a tarefa terminou com uma exceção: no table"},
      {"store_api_key", R"({"key":"secret-value"})", "a tarefa terminou com uma exceção: bus gone"},
  };
  // One box per case, each with its own state, so each case's replies are counted separately.
  std::vector<ReplyBox> boxes(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // All calls go out before any wait, so the throwing tasks run alongside one another.
    dispatch_with(bodies, runtime, make_call(cases[i].name, cases[i].args, boxes[i]));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto replies = boxes[i].wait_for(1);
    ASSERT_EQ(replies.size(), 1u) << cases[i].name;
    EXPECT_EQ(reply_text(replies[0]), "error " + cases[i].error) << cases[i].name;
  }
  // Nothing answers a second time, even after the runtime has finished everything.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (auto& box : boxes) EXPECT_EQ(box.count(), 1u);
}

TEST_F(DispatcherTest, ThrowingResponderEndsNothing) {
  std::atomic<int> calls = 0;
  // Every delivery throws; the dispatcher must absorb it and keep serving later calls.
  Respond throwing = [&](Reply) {
    ++calls;
    throw std::runtime_error("the window is gone");
  };
  dispatch_with(bodies, runtime, Call{"get_protected", json::Value::object(), throwing});
  dispatch_with(bodies, runtime, Call{"list_processes", json::Value::object(), throwing});
  // An unknown command's failure reply also goes through the throwing responder.
  dispatch_with(bodies, runtime, Call{"no_such", json::Value::object(), throwing});
  testing::poll_until([&] { return calls >= 3; }, std::chrono::seconds(30), std::chrono::milliseconds(10));
  // Exactly three deliveries: no retries after a throw, and the runtime still delivers after
  // earlier throws.
  EXPECT_EQ(calls, 3);
}

TEST(TaskRuntimeTest, AwaitingTaskGivesItsWorkerBack) {
  // One worker and one blocking thread to begin with. Each job waits until both jobs run: that
  // happens only when the first task, awaiting its job, does not hold the only worker, and when
  // the blocking pool grows for the second job.
  TaskRuntime runtime(1, 1, 8);
  auto log = std::make_shared<BodyLog>();
  CommandBodies bodies = testing::recording_bodies(log);
  std::mutex mutex;
  std::condition_variable cv;
  int running = 0;
  bodies.list_processes_blocking = [&] {
    std::unique_lock lock(mutex);
    ++running;
    cv.notify_all();
    // Both calls only see running reach 2 if the two blocking jobs run at the same time.
    bool both = cv.wait_for(lock, std::chrono::seconds(10), [&] { return running == 2; });
    return json::Value::boolean(both);
  };
  ReplyBox box;
  // Both calls share one box, and their replies can arrive in either order.
  dispatch_with(bodies, runtime, make_call("list_processes", "{}", box));
  dispatch_with(bodies, runtime, make_call("list_processes", "{}", box));
  auto replies = box.wait_for(2);
  ASSERT_EQ(replies.size(), 2u);
  // ok true from both shows both jobs overlapped; a timed-out wait gives ok false.
  for (const auto& reply : replies) EXPECT_EQ(reply_text(reply), "ok true");
}

TEST(ResponderTest, AnswersExactlyOnce) {
  std::vector<Reply> got;
  {
    Responder responder([&](Reply r) { got.push_back(std::move(r)); });
    responder.answer(Reply::success(json::Value::string("first")));
    // The second answer is ignored, whether it is a success or a failure.
    responder.answer(Reply::failure("second"));
    EXPECT_TRUE(responder.answered());
  }
  // Destroying an answered responder sends nothing more.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(reply_text(got[0]), R"(ok "first")");
}

TEST(ResponderTest, DroppedUnansweredAnswersWithAFailure) {
  std::vector<Reply> got;
  {
    Responder responder([&](Reply r) { got.push_back(std::move(r)); });
    // The moved-to responder goes out of scope unanswered and sends a failure; the moved-from one
    // sends nothing, so exactly one reply arrives.
    Responder moved(std::move(responder));  // the moved-from one must not answer
  }
  ASSERT_EQ(got.size(), 1u);
  // The failure text is the one unanswered_text() returns.
  EXPECT_EQ(reply_text(got[0]), "error " + unanswered_text());
}

TEST(TaskRuntimeTest, DroppedJobAwaitsAsCancelled) {
  TaskRuntime runtime(1, 1, 1);
  using Channel = BlockingJob<int>::Channel;
  auto channel = std::make_shared<Channel>(runtime.worker_executor(), 1);
  { detail::JobSender<int> sender(channel); }  // dropped without sending
  std::promise<std::string> seen;
  // The promise is taken by reference; it stays valid because the test blocks on its future until
  // the coroutine has set it.
  runtime.spawn([](BlockingJob<int> job, std::promise<std::string>& out) -> asio::awaitable<void> {
    auto r = co_await job.result();
    out.set_value(r.ok() ? "value" : r.error());
  }(BlockingJob<int>(channel), seen));
  // Blocks until the awaiting task has run; the error must be the runtime's cancelled text.
  EXPECT_EQ(seen.get_future().get(), cancelled_text());
}

}  // namespace
}  // namespace corvane
