// The desktop's programs on Linux: "xdg-open" for folders and addresses, "x-terminal-emulator"
// (the Debian alternative for the preferred terminal) with "xterm" as the fallback. Programs are
// started with posix_spawnp, each argument as its own argv element (no shell), in a session of
// their own so that they outlive this program; a detached thread reaps each one when it ends.

#include "platform/opener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/os_error.h"

extern char** environ;

namespace corvane::platform {

namespace {

// Waits for the started program in the background so that it leaves no zombie behind.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the waiter: the program still runs; it stays a zombie once it ends.
  }
}

// Starts `program` (found on PATH) with `args`, in `cwd` when one is given. Not waited for. A
// working folder that cannot be entered fails the start like a missing program does.
Status start_program(const char* program, const std::vector<std::string>& args,
                     const std::optional<std::string>& cwd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  if (cwd) ::posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  int code = ::posix_spawnp(&pid, program, &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (code != 0) return make_error(os_error_text(code));
  reap_later(pid);
  return ok_status();
}

// A relative path that begins with "-" would read as an option; "./" keeps it the same folder.
std::string as_path_argument(const std::string& path) {
  return path.starts_with("-") ? "./" + path : path;
}

}  // namespace

Status open_folder(const std::string& folder) {
  return start_program("xdg-open", {as_path_argument(folder)}, std::nullopt);
}

Status open_terminal(const std::string& folder) {
  // The folder becomes the terminal's working folder: it is never part of a command line.
  if (start_program("x-terminal-emulator", {}, folder)) return ok_status();
  return start_program("xterm", {}, folder);
}

Status open_url(const std::string& url) {
  if (url.starts_with("-")) return make_error("endereco invalido: " + url);
  return start_program("xdg-open", {url}, std::nullopt);
}

}  // namespace corvane::platform
