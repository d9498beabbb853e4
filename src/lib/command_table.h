#pragma once
// The command table behind dispatch_command: the eleven commands, the thread each runs on, and the
// bodies they call. The bodies are a table of functions so that tests can stand in for them; the
// program uses production_bodies().

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/kill.h"
#include "ai/analysis.h"
#include "common/json.h"
#include "common/result.h"
#include "lib/dispatcher.h"
#include "stores/protected_list.h"

namespace corvane {

class TaskRuntime;

enum class CommandThread {
  calling,  // runs and answers before dispatch_command returns
  task,     // runs as a task on the runtime and answers from there
};

struct CommandInfo {
  std::string_view name;
  CommandThread thread;
};

// The commands in table order.
const std::array<CommandInfo, 11>& command_table();
// The command of exactly this name (case-sensitive, whole name), or nullptr.
const CommandInfo* find_command(std::string_view name);

// What kill_processes works out once per request, before its jobs start. The request's jobs all
// read the same one; none changes it.
struct KillRequest {
  std::vector<std::uint32_t> never_kill;
  // The protected list prepared for the protected test, or why it could not be read (then every
  // target fails).
  Result<ProtectedLookup> protected_list = ProtectedLookup{};
  std::filesystem::path data_folder;
};

// The command bodies, after their arguments have been read.
struct CommandBodies {
  // Blocking jobs, run on the runtime's pool for blocking work.
  std::function<json::Value()> list_processes_blocking;
  std::function<Result<std::string>(const std::string& path, std::uint64_t lines)> tail_log_blocking;
  std::function<Result<json::Value>(const std::string& provider, const std::string& api_key,
                                    const std::string& model, const std::vector<ProcessSnapshot>& snapshot)>
      run_ai_analysis_blocking;
  std::function<KillResult(const KillTarget& target, const KillRequest& request)> kill_target_blocking;
  // Runs in the kill_processes task, once per request.
  std::function<KillRequest()> prepare_kill;

  // Commands of the calling thread.
  std::function<json::Value()> get_protected;
  std::function<Result<json::Value>(std::optional<std::string> folder, std::optional<std::uint32_t> pid)>
      toggle_protected;
  std::function<json::Value()> get_kill_history;
  std::function<Result<json::Value>(const std::string& path)> open_folder;
  std::function<Result<json::Value>(const std::string& path)> open_terminal;
  std::function<std::optional<std::string>()> load_api_key;
  std::function<Status(const std::string& key)> store_api_key;
};

// The real bodies; each takes the data folder (platform::data_folder()) when it runs.
CommandBodies production_bodies();

// dispatch_command with the given bodies (copied into each task) and runtime (which must outlive
// the call's task).
void dispatch_with(const CommandBodies& bodies, TaskRuntime& runtime, Call call);

}  // namespace corvane
