/*
 * Stops each requested target, either a process tree or a Docker container, after checking it
 * against init, this program's ancestor chain and the protected list, and records every successful
 * stop in the registry and the kill history. kill_processes builds the never-kill list and the
 * protected lookup once per request and marks repeats with earlier_duplicates. It then starts one
 * async job running kill_one_target for each remaining target and collects the results in request
 * order, with each repeat copying the result of its earlier target. Process stops give
 * platform::stop_process_tree a callback built on refusal_of_another_process, so the process now
 * behind the pid is compared with the listed row.
 */
#include "actions/kill.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <unordered_map>

#include "common/json_read.h"
#include "common/text.h"
#include "inventory/process_name.h"
#include "inventory/registry.h"
#include "inventory/run_with_timeout.h"
#include "platform/process_control.h"
#include "stores/kill_history.h"

namespace corvane {

namespace {

// These are the wait limits handed to run_with_timeout for each external stop program.
constexpr std::chrono::seconds kDockerStopLimit{5};
constexpr std::chrono::seconds kTaskkillLimit{10};

// Positions in the key list given to RecordFields in read_kill_target; the order must match that
// list and the array form's field order.
enum Field : std::size_t { kind, pid, container_id, registry_key, folder, name, memory_bytes };

KillResult refused(const KillTarget& target, std::string_view text) {
  return KillResult{target.name, false, std::string(text)};
}

// Runs a stopping program: its own failure texts (its standard error, undecoded line ends kept)
// pass through unchanged.
Status run_stop_command(const ExternalCommand& command, std::chrono::seconds limit) {
  auto outcome = run_with_timeout(command, limit);
  // If the program could not be run or waited for, the runner's own error text is the result.
  if (!outcome) return make_error(outcome.error());
  if (outcome.value().exit_code != 0) return make_error(decode_utf8_lossy(outcome.value().stderr_bytes));
  return ok_status();
}

// "docker stop <id>".
Status stop_container(const std::string& id) {
  return run_stop_command(ExternalCommand{"docker", {"stop", id}, kCreateNoWindow}, kDockerStopLimit);
}

// The process and its descendants, forced: natively where the system can, else
// "taskkill /PID <pid> /T /F". The process now behind the pid must still be the one the row
// showed: a pid can be freed and taken by another process between the list and the kill.
Status stop_process(const KillTarget& target) {
  // This dereference has no check of its own, because kill_one_target refuses targets without a
  // pid before calling here.
  const std::uint32_t pid = *target.pid;
  auto same_process = [&](const platform::ProcessInfo& now) { return refusal_of_another_process(target, now); };
  // An empty optional means no native result, so taskkill runs; otherwise the native status is
  // returned as it is.
  if (auto native = platform::stop_process_tree(pid, same_process)) return *native;
  return run_stop_command(ExternalCommand{"taskkill", {"/PID", std::to_string(pid), "/T", "/F"}, kCreateNoWindow},
                          kTaskkillLimit);
}

// What a successful stop leaves behind: the registry entry goes first, then the history record;
// the two file locks are taken one after the other, never together.
void record_stop(const KillTarget& target, const std::filesystem::path& data_folder) {
  // The removal's outcome is discarded, so a stop that succeeded still reports success.
  if (target.registry_key) (void)remove_registry_entry(data_folder, *target.registry_key);
  append_kill_history(data_folder, KillHistoryEntry{target.name, target.folder, target.pid, target.memory_bytes});
}

}  // namespace

std::string listed_name(const platform::ProcessInfo& process) {
  // A fresh namer is made for each call; when it recognises nothing, the system's own process name
  // is used.
  ProcessNamer namer;
  auto recognised = namer(process);
  return recognised ? recognised->name : process.name;
}

std::string refused_other_program(std::uint32_t pid, std::string_view now) {
  return "recusado: o PID " + std::to_string(pid) + " agora pertence a outro programa (" + std::string(now) + ")";
}

std::optional<std::string> refusal_of_another_process(const KillTarget& target, const platform::ProcessInfo& now) {
  // A missing start time reads as 0, the same as an unknown one, which sends the check to the name
  // comparison.
  const std::uint64_t listed_start = target.started_at_epoch.value_or(0);
  if (listed_start != 0 && now.start_time != 0) {
    // When both start times are known, only equality passes. For example, a listed 1000 against a
    // current 1050 goes straight to the refusal, and names are not tried.
    if (listed_start == now.start_time) return std::nullopt;
  } else {
    // When either start time is unknown, any name the scan could give the current process is
    // accepted. For example, a target named "node" passes if possible_names contains "node".
    const auto names = ProcessNamer().possible_names(now);
    if (std::find(names.begin(), names.end(), target.name) != names.end()) return std::nullopt;
  }
  // now.pid is the target's own pid, read back from the current process.
  return refused_other_program(now.pid, listed_name(now));
}

KillTarget read_kill_target(const json::Value& v) {
  json::RecordFields f(v, "KillTarget",
                       {"kind", "pid", "container_id", "registry_key", "folder", "name", "memory_bytes"});
  KillTarget out;
  out.kind = read_kind(f.required(kind));
  out.pid = json::read_optional(f.get(pid), json::read_u32);
  out.container_id = json::read_optional(f.get(container_id), json::read_string);
  out.registry_key = json::read_optional(f.get(registry_key), json::read_string);
  out.folder = json::read_optional(f.get(folder), json::read_string);
  out.name = json::read_string(f.required(name));
  out.memory_bytes = json::read_optional(f.get(memory_bytes), json::read_u64);
  // started_at_epoch is read through a second RecordFields for objects only, so the array form
  // keeps exactly seven positions; index 0 is its single key.
  if (v.is_object()) {
    json::RecordFields later(v, "KillTarget", {"started_at_epoch"});
    out.started_at_epoch = json::read_optional(later.get(0), json::read_u64);
  }
  return out;
}

std::vector<KillTarget> read_kill_target_list(const json::Value& v) {
  return json::read_array(v, read_kill_target);
}

std::vector<std::uint32_t> ancestor_chain(std::uint32_t own_pid,
                                          const std::vector<platform::ProcessInfo>& processes) {
  std::unordered_map<std::uint32_t, std::optional<std::uint32_t>> parent_of;
  parent_of.reserve(processes.size());
  // For a duplicate pid, emplace keeps the first entry it saw.
  for (const auto& p : processes) parent_of.emplace(p.pid, p.parent_pid);

  std::vector<std::uint32_t> chain{own_pid};
  // The cap also ends a cycle in the parent links, such as a pid listed as its own ancestor, which
  // would otherwise loop forever.
  while (chain.size() < kNeverKillLimit) {
    auto found = parent_of.find(chain.back());
    // The chain ends at an unlisted pid or at one with no parent.
    if (found == parent_of.end() || !found->second) break;
    chain.push_back(*found->second);  // appended before it is looked up: an exited parent still counts
  }
  return chain;
}

std::vector<std::uint32_t> never_kill_pids() {
  platform::ProcessTable table;
  table.refresh_basics();  // the parents are all it needs
  return ancestor_chain(platform::current_pid(), table.processes());
}

KillResult kill_one_target(const KillTarget& target, const std::vector<std::uint32_t>& never_kill,
                           const Result<ProtectedLookup>& protected_list, const std::filesystem::path& data_folder) {
  // These refusals run before the protected list is consulted, so init and the ancestors are
  // refused even when that list is unreadable.
  if (target.pid &&
      (*target.pid == kInitPid || std::find(never_kill.begin(), never_kill.end(), *target.pid) != never_kill.end())) {
    return refused(target, kRefusedOwnProcess);
  }
  // Without a readable list nothing can be told to be unprotected: nothing is stopped.
  if (!protected_list) return refused(target, std::string(kProtectedListUnreadable) + protected_list.error());
  if (is_protected(protected_list.value(), target.folder, target.pid)) return refused(target, kRefusedProtected);

  Status stopped = ok_status();
  if (target.kind == Kind::docker) {
    if (!target.container_id) return refused(target, kMissingContainerId);
    // The Docker client reads a leading "-" as an option ("--help" would even exit 0).
    if (target.container_id->starts_with("-")) return refused(target, kOptionLikeContainerId);
    stopped = stop_container(*target.container_id);
  } else {
    if (!target.pid) return refused(target, kMissingPid);
    stopped = stop_process(target);
  }
  // A failed stop returns its error and nothing is recorded for it.
  if (!stopped) return KillResult{target.name, false, stopped.error()};

  record_stop(target, data_folder);
  return KillResult{target.name, true, std::nullopt};
}

KillResult kill_target_blocking(const KillTarget& target, const std::vector<std::uint32_t>& never_kill,
                                const Result<ProtectedLookup>& protected_list, const std::filesystem::path& data_folder) {
  return kill_one_target(target, never_kill, protected_list, data_folder);
}

// Each repeat points to the first occurrence, not the previous one. For example, pids 10, 7, 10,
// 10 give [none, none, 0, 0]. A target lacking its pid or container id is never marked.
std::vector<std::optional<std::size_t>> earlier_duplicates(const std::vector<KillTarget>& targets) {
  std::unordered_map<std::uint32_t, std::size_t> first_by_pid;
  std::unordered_map<std::string, std::size_t> first_by_container;
  std::vector<std::optional<std::size_t>> earlier(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const KillTarget& target = targets[i];
    if (target.kind == Kind::docker) {
      if (!target.container_id) continue;
      // emplace fails for a key already present, and `at` then holds the first index.
      auto [at, first] = first_by_container.emplace(*target.container_id, i);
      if (!first) earlier[i] = at->second;
    } else {
      if (!target.pid) continue;
      auto [at, first] = first_by_pid.emplace(*target.pid, i);
      if (!first) earlier[i] = at->second;
    }
  }
  return earlier;
}

KillResult repeated_target_result(const KillTarget& target, const KillResult& earlier) {
  return KillResult{target.name, earlier.ok, earlier.error};
}

KillResult failed_kill_job(std::string_view failure) {
  return KillResult{std::string(kUnknownTargetName), false, std::string(kKillJobFailed) + std::string(failure)};
}

std::vector<KillResult> kill_processes(const std::vector<KillTarget>& targets,
                                       const std::filesystem::path& data_folder) {
  // These lists are computed once and passed by reference to every job, so all targets are judged
  // against the same snapshot.
  const auto never_kill = never_kill_pids();
  const auto protected_list = load_protected_lookup(data_folder);
  const auto repeats = earlier_duplicates(targets);

  // Every job is started before the first one is awaited.
  std::vector<std::optional<std::future<KillResult>>> jobs;
  std::vector<std::string> start_failures(targets.size());
  jobs.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // A repeated target gets no job; its result is filled in from the earlier one below.
    if (repeats[i]) {
      jobs.emplace_back(std::nullopt);
      continue;
    }
    try {
      // std::cref passes references to locals that outlive every job, since each future is awaited
      // before this function returns.
      jobs.emplace_back(std::async(std::launch::async, kill_target_blocking, std::cref(targets[i]),
                                   std::cref(never_kill), std::cref(protected_list), std::cref(data_folder)));
    } catch (const std::exception& e) {
      jobs.emplace_back(std::nullopt);
      start_failures[i] = e.what();
    }
  }

  std::vector<KillResult> results;
  results.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (repeats[i]) {
      // repeats[i] is always smaller than i, so results already holds that entry.
      results.push_back(repeated_target_result(targets[i], results[*repeats[i]]));
      continue;
    }
    if (!jobs[i]) {
      results.push_back(failed_kill_job(start_failures[i]));
      continue;
    }
    try {
      // get() rethrows what the job threw, for example kill_one_target's std::system_error, which
      // is caught below.
      results.push_back(jobs[i]->get());
    } catch (const std::exception& e) {
      results.push_back(failed_kill_job(e.what()));
    }
  }
  return results;
}

json::Value write_kill_results(const std::vector<KillResult>& results) {
  json::Value array = json::Value::array();
  for (const auto& r : results) {
    array.push_item(json::Value::object({
        {"name", json::Value::string(r.name)},
        {"ok", json::Value::boolean(r.ok)},
        {"error", r.error ? json::Value::string(*r.error) : json::Value::null()},
    }));
  }
  return array;
}

}  // namespace corvane
