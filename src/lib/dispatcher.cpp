/*
 * Routes each call by name to one of the commands in a fixed table, which marks whether the
 * command answers on the calling thread or as a coroutine task on the shared runtime.
 * dispatch_command builds the production bodies once and hands the call to dispatch_with.
 * dispatch_with wraps the callback in a Responder first, so every path ends in exactly one reply.
 * Calling-thread commands read their arguments and answer before returning. Task commands are
 * spawned as run_task coroutines that carry the Responder along and answer when their blocking
 * jobs finish. Exceptions at every layer become failure replies.
 */
#include "lib/dispatcher.h"

#include <exception>
#include <memory>
#include <utility>
#include <variant>

#include "inventory/process_entry.h"
#include "inventory/scan.h"
#include "actions/log_tail.h"
#include "actions/open_folder.h"
#include "lib/command_args.h"
#include "lib/command_table.h"
#include "lib/responder.h"
#include "lib/task_runtime.h"
#include "platform/data_folder.h"
#include "platform/key_store.h"
#include "stores/kill_history.h"

namespace corvane {

namespace {

// find_command scans this table in order. A "task" entry reaches task_reply and a "calling" entry
// reaches run_on_calling_thread. A new command needs an entry here and a branch in the matching
// router; without the branch, the router's fallback answers it as unknown.
constexpr std::array<CommandInfo, 11> kCommands = {{
    {"list_processes", CommandThread::task},
    {"kill_processes", CommandThread::task},
    {"get_protected", CommandThread::calling},
    {"toggle_protected", CommandThread::calling},
    {"get_kill_history", CommandThread::calling},
    {"open_folder", CommandThread::calling},
    {"open_terminal", CommandThread::calling},
    {"tail_log", CommandThread::task},
    {"run_ai_analysis", CommandThread::task},
    {"load_api_key", CommandThread::calling},
    {"store_api_key", CommandThread::calling},
}};

// A failed Result becomes a failure reply with its text; a success moves the JSON value out.
Reply from_result(Result<json::Value> result) {
  if (!result) return Reply::failure(result.error());
  return Reply::success(std::move(result).value());
}

// A successful Status has no payload, so the page receives JSON null.
Reply from_status(const Status& status) {
  if (!status) return Reply::failure(status.error());
  return Reply::success(json::Value::null());
}

// ---- Commands of the calling thread ------------------------------------------------------------

Reply run_on_calling_thread(std::string_view name, const json::Value& raw, const CommandBodies& bodies) {
  // Built once and shared by the branches below that read arguments; commands without arguments
  // never consult it.
  CommandArgs args(name, raw);
  if (name == "get_protected") return Reply::success(bodies.get_protected());
  if (name == "toggle_protected") {
    // Both arguments are optional, but each read returns a Result. The first failed read becomes
    // the reply, so the pid is read only once the folder has been read.
    auto folder = args.optional_text("folder");
    if (!folder) return Reply::failure(folder.error());
    auto pid = args.optional_u32("pid");
    if (!pid) return Reply::failure(pid.error());
    return from_result(bodies.toggle_protected(std::move(folder).value(), pid.value()));
  }
  if (name == "get_kill_history") return Reply::success(bodies.get_kill_history());
  // Both commands take the same required "path"; only the body that is called differs.
  if (name == "open_folder" || name == "open_terminal") {
    auto path = args.required_text("path");
    if (!path) return Reply::failure(path.error());
    return from_result(name == "open_folder" ? bodies.open_folder(path.value()) : bodies.open_terminal(path.value()));
  }
  if (name == "load_api_key") {
    auto key = bodies.load_api_key();
    // A missing key is not an error: the page receives null instead of a string.
    return Reply::success(key ? json::Value::string(std::move(*key)) : json::Value::null());
  }
  if (name == "store_api_key") {
    auto key = args.required_text("key");
    if (!key) return Reply::failure(key.error());
    return from_status(bodies.store_api_key(key.value()));
  }
  // Reached only by a name the table marks as "calling" that no branch above handles.
  return Reply::failure(unknown_command_text(name));
}

// ---- Tasks ------------------------------------------------------------------------------------

asio::awaitable<Reply> list_processes_task(CommandBodies bodies, TaskRuntime& runtime) {
  // The body takes no arguments. The awaited Result holds either the body's JSON or the job's own
  // failure, and from_result turns both into the reply.
  auto rows = co_await runtime.start_blocking(bodies.list_processes_blocking).result();
  co_return from_result(std::move(rows));
}

// Arguments are checked before any job starts, so a bad "path" or "lines" argument answers without
// touching the runtime.
asio::awaitable<Reply> tail_log_task(json::Value raw, CommandBodies bodies, TaskRuntime& runtime) {
  CommandArgs args("tail_log", raw);
  auto path = args.required_text("path");
  if (!path) co_return Reply::failure(path.error());
  auto lines = args.required_u64("lines");
  if (!lines) co_return Reply::failure(lines.error());
  // The job captures the body and the parsed values by value, so it needs nothing from this
  // coroutine's locals.
  auto job = [body = bodies.tail_log_blocking, path = std::move(path).value(), lines = lines.value()] {
    return body(path, lines);
  };
  auto outcome = co_await runtime.start_blocking(std::move(job)).result();
  if (!outcome) co_return Reply::failure(outcome.error());  // the job itself failed
  // There are two layers: the outer outcome reports the job itself, and this inner Result reports
  // the body. Each layer fails separately.
  Result<std::string>& text = outcome.value();
  if (!text) co_return Reply::failure(text.error());
  co_return Reply::success(json::Value::string(std::move(text).value()));
}

// Arguments are read in the order provider, apiKey, model, snapshot. The first one missing or
// unreadable answers, and no job is started.
asio::awaitable<Reply> run_ai_analysis_task(json::Value raw, CommandBodies bodies, TaskRuntime& runtime) {
  CommandArgs args("run_ai_analysis", raw);
  auto provider = args.required_text("provider");
  if (!provider) co_return Reply::failure(provider.error());
  auto api_key = args.required_text("apiKey");
  if (!api_key) co_return Reply::failure(api_key.error());
  auto model = args.required_text("model");
  if (!model) co_return Reply::failure(model.error());
  auto snapshot = args.required_value("snapshot", read_snapshot_list);
  if (!snapshot) co_return Reply::failure(snapshot.error());
  auto job = [body = bodies.run_ai_analysis_blocking, provider = std::move(provider).value(),
              api_key = std::move(api_key).value(), model = std::move(model).value(),
              snapshot = std::move(snapshot).value()] { return body(provider, api_key, model, snapshot); };
  auto outcome = co_await runtime.start_blocking(std::move(job)).result();
  if (!outcome) co_return Reply::failure(outcome.error());
  // The job succeeded, so the body's own Result<json::Value> decides the reply.
  co_return from_result(std::move(outcome).value());
}

asio::awaitable<Reply> kill_processes_task(json::Value raw, CommandBodies bodies, TaskRuntime& runtime) {
  CommandArgs args("kill_processes", raw);
  auto targets = args.required_value("targets", read_kill_target_list);
  if (!targets) co_return Reply::failure(targets.error());

  // Prepared once; every job of the request holds it and reads it.
  const auto request = std::make_shared<const KillRequest>(bodies.prepare_kill());
  // Holds, for each target, the index of an earlier equal target, or nothing. The results loop
  // reads results[earlier] by that index, which only works when it points to a smaller index. For
  // example, targets A, B, A give none, none, 0: two jobs start and the third slot copies A's
  // outcome.
  const auto repeats = earlier_duplicates(targets.value());
  // Every job starts before the first one is awaited; a job that cannot even be started stands as
  // a failed job at its target's place. A target that repeats an earlier one gets no job of its
  // own: it answers with the earlier one's outcome.
  struct Repeat {
    std::size_t earlier;
  };
  // Each slot is one of three things: a started job, the text of a start that threw, or a pointer
  // back to an earlier slot.
  std::vector<std::variant<BlockingJob<KillResult>, std::string, Repeat>> jobs;
  jobs.reserve(targets.value().size());
  for (std::size_t i = 0; i < targets.value().size(); ++i) {
    if (repeats[i]) {
      jobs.emplace_back(Repeat{*repeats[i]});
      continue;
    }
    // The try is per target, so one failed start does not stop the other targets from starting.
    // Each job shares the same KillRequest through the shared_ptr.
    try {
      jobs.emplace_back(runtime.start_blocking(
          [body = bodies.kill_target_blocking, target = targets.value()[i], request] { return body(target, *request); }));
    } catch (...) {
      jobs.emplace_back(failure_text(std::current_exception()));
    }
  }
  std::vector<KillResult> results;
  results.reserve(jobs.size());
  // Slots are consumed in target order, so results[k] always belongs to targets[k]. This is why
  // results.size() names the current target below.
  for (auto& job : jobs) {
    if (auto* failure = std::get_if<std::string>(&job)) {
      results.push_back(failed_kill_job(*failure));
      continue;
    }
    if (auto* repeat = std::get_if<Repeat>(&job)) {
      // The repeat answers for its own target, built from the earlier target's finished result.
      results.push_back(repeated_target_result(targets.value()[results.size()], results[repeat->earlier]));
      continue;
    }
    auto outcome = co_await std::get<BlockingJob<KillResult>>(job).result();
    // A job failure becomes a failed kill entry, so one bad target never turns the whole reply
    // into a failure.
    results.push_back(outcome ? std::move(outcome).value() : failed_kill_job(outcome.error()));
  }
  // Once the targets have been parsed, the reply is a success; failures for single targets live
  // inside the written results.
  co_return Reply::success(write_kill_results(results));
}

// These names must match the "task" entries in kCommands; a task name without a branch here
// answers as unknown.
asio::awaitable<Reply> task_reply(std::string name, json::Value args, CommandBodies bodies, TaskRuntime& runtime) {
  if (name == "list_processes") co_return co_await list_processes_task(std::move(bodies), runtime);
  if (name == "kill_processes") co_return co_await kill_processes_task(std::move(args), std::move(bodies), runtime);
  if (name == "tail_log") co_return co_await tail_log_task(std::move(args), std::move(bodies), runtime);
  if (name == "run_ai_analysis") co_return co_await run_ai_analysis_task(std::move(args), std::move(bodies), runtime);
  co_return Reply::failure(unknown_command_text(name));
}

// One task: the whole call goes in, exactly one reply comes out. An exception from the body is
// answered with the runtime's text; a task dropped before it answers answers through the
// responder's destructor.
asio::awaitable<void> run_task(std::string name, json::Value args, CommandBodies bodies, TaskRuntime& runtime,
                               Responder responder) {
  // Default-constructed and then overwritten on both paths before it is answered.
  Reply reply;
  try {
    reply = co_await task_reply(std::move(name), std::move(args), std::move(bodies), runtime);
  } catch (...) {
    reply = Reply::failure(failure_text(std::current_exception()));
  }
  // Answering empties the responder, so its destructor does nothing. If the coroutine is destroyed
  // before reaching this line, that destructor sends unanswered_text() instead.
  responder.answer(std::move(reply));
}

}  // namespace

const std::array<CommandInfo, 11>& command_table() { return kCommands; }

// Linear scan with exact, case-sensitive comparison; returns null for any name not in the table.
const CommandInfo* find_command(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

bool is_command(std::string_view name) { return find_command(name) != nullptr; }

// No body caches the data folder: each call resolves platform::data_folder() again.
CommandBodies production_bodies() {
  CommandBodies b;
  b.list_processes_blocking = [] { return write_process_entries(list_processes_blocking(platform::data_folder())); };
  b.tail_log_blocking = [](const std::string& path, std::uint64_t lines) { return tail_log_blocking(path, lines); };
  b.run_ai_analysis_blocking = [](const std::string& provider, const std::string& api_key, const std::string& model,
                                  const std::vector<ProcessSnapshot>& snapshot) -> Result<json::Value> {
    auto verdicts = run_ai_analysis(provider, api_key, model, snapshot);
    if (!verdicts) return make_error(verdicts.error());
    return write_verdicts(verdicts.value());
  };
  // Runs once per kill request. The data folder, the pids that must never be killed and the
  // protected lookup are gathered here and then read by every target's job.
  b.prepare_kill = [] {
    KillRequest request;
    request.data_folder = platform::data_folder();
    request.never_kill = never_kill_pids();
    request.protected_list = load_protected_lookup(request.data_folder);
    return request;
  };
  // Unpacks the shared request into the arguments of the per-target function.
  b.kill_target_blocking = [](const KillTarget& target, const KillRequest& request) {
    return kill_target_blocking(target, request.never_kill, request.protected_list, request.data_folder);
  };
  b.get_protected = [] { return get_protected(platform::data_folder()); };
  b.toggle_protected = [](std::optional<std::string> folder, std::optional<std::uint32_t> pid) {
    return toggle_protected(platform::data_folder(), std::move(folder), pid);
  };
  b.get_kill_history = [] { return get_kill_history(platform::data_folder()); };
  b.open_folder = [](const std::string& path) { return open_folder(path); };
  b.open_terminal = [](const std::string& path) { return open_terminal(path); };
  b.load_api_key = [] { return platform::load_api_key(); };
  b.store_api_key = [](const std::string& key) { return platform::store_api_key(key); };
  return b;
}

void dispatch_with(const CommandBodies& bodies, TaskRuntime& runtime, Call call) {
  // Created before anything that can throw, so the catch below and the Responder's destructor can
  // still answer.
  Responder responder(std::move(call.respond));
  try {
    const CommandInfo* command = find_command(call.name);
    if (command == nullptr) {
      responder.fail(unknown_command_text(call.name));
      return;
    }
    if (command->thread == CommandThread::calling) {
      Reply reply;
      try {
        // An exception from a command body is answered as a failure instead of escaping into the
        // caller's thread.
        reply = run_on_calling_thread(command->name, call.args, bodies);
      } catch (...) {
        reply = Reply::failure(failure_text(std::current_exception()));
      }
      responder.answer(std::move(reply));
      return;
    }
    // run_task takes the bodies by value, so the task holds its own copy. The runtime must outlive
    // the task. Once the responder has moved into the task, the catch's fail() does nothing,
    // because the moved-from responder counts as answered.
    runtime.spawn(run_task(std::string(command->name), std::move(call.args), bodies, runtime, std::move(responder)));
  } catch (...) {
    // The task could not be started (out of memory, no thread): answered here if not yet.
    responder.fail(failure_text(std::current_exception()));
  }
}

void dispatch_command(Call call) {
  try {
    // A function-local static, initialised once even with concurrent callers. If production_bodies
    // throws, the next call tries the initialisation again.
    static const CommandBodies bodies = production_bodies();
    TaskRuntime& runtime = TaskRuntime::shared();
    dispatch_with(bodies, runtime, std::move(call));
  } catch (...) {
    // Only creating the bodies or the runtime can throw here, before `call` was handed on.
    if (call.respond) {
      // A throwing callback is swallowed here, so dispatch_command never throws.
      try {
        call.respond(Reply::failure(failure_text(std::current_exception())));
      } catch (...) {
      }
    }
  }
}

}  // namespace corvane
