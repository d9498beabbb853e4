#pragma once
// Stopping what the user chose: processes with their whole tree, and Docker containers. One
// request computes the never-kill list and loads the protected list once, then handles every
// target in a blocking job of its own; all jobs run at once and the results keep request order.
//
// The dispatcher's task runs:
//   auto targets = json::read_value(args["targets"], read_kill_target_list);   // or reject
//   auto never_kill = never_kill_pids();
//   auto protected_list = load_protected_lookup(data_folder);                  // list or error
//   start kill_target_blocking(target, never_kill, protected_list, data_folder) per target that
//   earlier_duplicates does not mark, every job reading the request's one never-kill list and
//   protected list, await them in order (a failed job gives failed_kill_job(text), a repeated
//   target repeated_target_result), reply write_kill_results.
// kill_processes() below does the same with plain threads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "inventory/process_entry.h"
#include "platform/process_table.h"
#include "stores/protected_list.h"

namespace corvane {

// One row to stop, as the page sends it.
struct KillTarget {
  Kind kind = Kind::node;
  std::optional<std::uint32_t> pid;
  std::optional<std::string> container_id;
  std::optional<std::string> registry_key;
  std::optional<std::string> folder;
  std::string name;
  std::optional<std::uint64_t> memory_bytes;
  // The row's start time (whole seconds since 1970), which names the process behind the pid; sent
  // in the object form only, and absent from older callers.
  std::optional<std::uint64_t> started_at_epoch;
};

// The outcome of one target.
struct KillResult {
  std::string name;                  // the target's name, or "desconhecido" when its job failed
  bool ok = false;
  std::optional<std::string> error;  // absent on success
};

// Texts of the refusals and failures.
inline constexpr std::string_view kRefusedOwnProcess =
    "recusado: esse PID e o proprio corvane (ou um processo pai dele)";
inline constexpr std::string_view kRefusedProtected = "recusado: processo ou pasta marcados como protegidos";
inline constexpr std::string_view kMissingContainerId = "container_id ausente";
inline constexpr std::string_view kMissingPid = "pid ausente";
inline constexpr std::string_view kOptionLikeContainerId =
    "recusado: container_id invalido (comeca com \"-\" e seria lido como opcao do docker)";
inline constexpr std::string_view kProtectedListUnreadable =
    "recusado: a lista de protegidos (corvane-protected.json) nao pode ser lida: ";
inline constexpr std::string_view kUnknownTargetName = "desconhecido";
inline constexpr std::string_view kKillJobFailed = "tarefa de kill falhou: ";

// The most pids in the never-kill list: the program itself and 64 ancestors.
inline constexpr std::size_t kNeverKillLimit = 65;

// The name the scan gives a process (its recognised name, else the name the system lists it by).
std::string listed_name(const platform::ProcessInfo& process);
// The refusal of a target whose pid now belongs to another program, named `now`.
std::string refused_other_program(std::uint32_t pid, std::string_view now);
// Whether `now`, the process behind a process target's pid, is another process than the row's:
// where both start times are known (not 0), they must be equal; otherwise the target's name must be
// one the scan could give `now` (ProcessNamer::possible_names). The refusal text, or nullopt.
std::optional<std::string> refusal_of_another_process(const KillTarget& target, const platform::ProcessInfo& now);

// Readers (throw json::ReadFailure; use through json::read_value). A target is an object (keys
// in any order, others ignored, optional ones absent or null) or an array of its first seven
// fields in declaration order (started_at_epoch only in the object form); `kind` and `name` are
// required.
KillTarget read_kill_target(const json::Value& v);
std::vector<KillTarget> read_kill_target_list(const json::Value& v);

// `own_pid` followed by its parent, the parent's parent and so on, as `processes` links them;
// stops at a pid that is not listed or has no parent, and at kNeverKillLimit pids.
std::vector<std::uint32_t> ancestor_chain(std::uint32_t own_pid,
                                          const std::vector<platform::ProcessInfo>& processes);
// The never-kill list: ancestor_chain of this program over one fresh process-table snapshot.
std::vector<std::uint32_t> never_kill_pids();

// The pid of the system's init: never stopped, as if it were one of this program's ancestors
// (where the ancestor chain does not reach it, inside a container or another pid namespace).
inline constexpr std::uint32_t kInitPid = 1;

// Handles one target, blocking until it is done. In order: pid 1 and a pid in `never_kill` are
// refused; when the protected list could not be read (an error instead of a list) every target
// fails with kProtectedListUnreadable and that error; a protected pid or folder is refused; a
// "docker" target runs "docker stop <id>" (5 s limit); any other kind stops the process tree of
// its pid, unless the process now behind the pid is another one (refusal_of_another_process:
// nothing is stopped or recorded). On success the registry entry named by `registry_key` is
// removed from the data folder's registry file and then a history record is appended; neither
// outcome changes the result. Throws std::system_error only when the waiter thread of an external program cannot be
// started.
KillResult kill_one_target(const KillTarget& target, const std::vector<std::uint32_t>& never_kill,
                           const Result<ProtectedLookup>& protected_list, const std::filesystem::path& data_folder);

// The blocking job of one target: kill_one_target with the request's lists, which all the jobs of
// the request read and none changes.
KillResult kill_target_blocking(const KillTarget& target, const std::vector<std::uint32_t>& never_kill,
                                const Result<ProtectedLookup>& protected_list, const std::filesystem::path& data_folder);

// For each target, the index of the first earlier target of the request that names the same
// process (the same pid, for any process kind) or the same container (the same container id, for
// "docker"); absent for a target named for the first time. A repeated target is not handled again.
std::vector<std::optional<std::size_t>> earlier_duplicates(const std::vector<KillTarget>& targets);

// The result of a target that repeats an earlier one: the earlier one's outcome (ok and error)
// under the repeated target's own name. Nothing is run or recorded for it, so a stop counts once
// in the history.
KillResult repeated_target_result(const KillTarget& target, const KillResult& earlier);

// The result that stands for a job that ended abnormally: "desconhecido", not ok, and
// "tarefa de kill falhou: " followed by `failure`.
KillResult failed_kill_job(std::string_view failure);

// A whole request handled with one thread per target, all started before the first is awaited.
std::vector<KillResult> kill_processes(const std::vector<KillTarget>& targets,
                                       const std::filesystem::path& data_folder);

// The reply: [{"name":..,"ok":..,"error":..},...] in the given order (write_compact for text).
json::Value write_kill_results(const std::vector<KillResult>& results);

}  // namespace corvane
