/*
 * Builds command bodies that do no real work for the dispatcher tests. Each body appends one line
 * naming itself and its arguments to a shared BodyLog and returns a fixed answer, so a test can
 * see whether a body ran, what arguments reached it and what reply form the dispatcher builds from
 * its result. reply_text folds any Reply into one string that a test can compare.
 */
#include "lib/dispatch_support.h"

namespace corvane::testing {

namespace {

// Absent text shows as "-" and present text is quoted, so a missing value and an empty string log
// differently: "-" versus "".
std::string show(const std::optional<std::string>& s) { return s ? json::quote(*s) : "-"; }
template <class N>
std::string show(const std::optional<N>& n) {
  // Numbers print bare, so pid 0 logs as 0 and a missing pid logs as -.
  return n ? std::to_string(*n) : "-";
}

}  // namespace

// Every lambda captures the shared_ptr, so the log stays alive as long as any copy of the bodies
// does.
CommandBodies recording_bodies(std::shared_ptr<BodyLog> log) {
  CommandBodies b;
  b.list_processes_blocking = [log] {
    log->add("list_processes");
    return json::Value::array({json::Value::object({{"id", json::Value::string("proc-1")}})});
  };
  b.tail_log_blocking = [log](const std::string& path, std::uint64_t lines) -> Result<std::string> {
    log->add("tail_log path=" + json::quote(path) + " lines=" + std::to_string(lines));
    // Only this path fails, giving the reply-form tests an error Result that carries an OS-style
    // message.
    if (path == "/missing") return make_error("No such file or directory (os error 2)");
    return "tail of " + path;
  };
  b.run_ai_analysis_blocking = [log](const std::string& provider, const std::string& api_key,
                                     const std::string& model,
                                     const std::vector<ProcessSnapshot>& snapshot) -> Result<json::Value> {
    std::string pids;
    // Joins the snapshot pids with commas: pids 7 and 8 give "7,8", and an empty snapshot gives
    // "".
    for (const auto& s : snapshot) pids += (pids.empty() ? "" : ",") + std::to_string(s.pid);
    log->add("run_ai_analysis provider=" + json::quote(provider) + " apiKey=" + json::quote(api_key) +
             " model=" + json::quote(model) + " pids=[" + pids + "]");
    return json::Value::array();
  };
  b.prepare_kill = [log] {
    log->add("prepare_kill");
    return KillRequest{};
  };
  b.kill_target_blocking = [log](const KillTarget& target, const KillRequest&) {
    log->add("kill " + std::string(kind_name(target.kind)) + " pid=" + show(target.pid) + " name=" +
             json::quote(target.name));
    // Every target reports success under its own name, with no error.
    return KillResult{target.name, true, std::nullopt};
  };
  b.get_protected = [log] {
    log->add("get_protected");
    // Answers with an empty protected list in its written form, whatever the arguments.
    return write_protected_list(ProtectedList{});
  };
  b.toggle_protected = [log](std::optional<std::string> folder, std::optional<std::uint32_t> pid) -> Result<json::Value> {
    log->add("toggle_protected folder=" + show(folder) + " pid=" + show(pid));
    return write_protected_list(ProtectedList{});
  };
  b.get_kill_history = [log] {
    log->add("get_kill_history");
    return json::Value::array();
  };
  b.open_folder = [log](const std::string& path) -> Result<json::Value> {
    log->add("open_folder path=" + json::quote(path));
    return json::Value::null();
  };
  b.open_terminal = [log](const std::string& path) -> Result<json::Value> {
    log->add("open_terminal path=" + json::quote(path));
    return json::Value::null();
  };
  b.load_api_key = [log]() -> std::optional<std::string> {
    log->add("load_api_key");
    // A fixed stored key, so a load reply can be checked as ok "stored key".
    return std::string("stored key");
  };
  b.store_api_key = [log](const std::string& key) -> Status {
    log->add("store_api_key key=" + json::quote(key));
    return ok_status();
  };
  return b;
}

std::string reply_text(const Reply& reply) {
  // Success gives "ok " followed by compact JSON, for example ok null; failure gives "error "
  // followed by the message.
  return reply.ok ? "ok " + json::write_compact(reply.value) : "error " + reply.error;
}

}  // namespace corvane::testing
