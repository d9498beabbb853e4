/*
 * Starts a program through posix_spawnp with standard input on /dev/null and standard output and
 * error on two new pipes, and returns a SpawnedProgram that holds the pid and both read ends.
 * collect then drains both pipes with poll until each reaches end of file, reaps the child with
 * waitpid and turns its status into an exit code. The move operations hand the descriptors over
 * and leave the source with pid 0 and -1 descriptors, so its destructor closes nothing.
 * Destruction closes only the pipes and never waits for the program.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/os_error.h"

// The process's own environment: it is passed to the child unchanged when no defaults are added,
// and is copied as the base list when some are.
extern char** environ;

namespace corvane::platform {

namespace {

// Setting the descriptor to -1 after closing makes a later close of the same variable do nothing,
// so cleanup paths can close everything again.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void close_fd(std::intptr_t& fd) {
  if (fd >= 0) ::close(static_cast<int>(fd));
  fd = -1;
}

// Releases the spawn attributes and file actions on every return path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool have_actions = false;
  bool have_attributes = false;
  // Only what was successfully initialised is destroyed; the flags are set right after each init
  // returns 0.
  ~SpawnSetup() {
    if (have_actions) posix_spawn_file_actions_destroy(&actions);
    if (have_attributes) posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

SpawnedProgram::SpawnedProgram(SpawnedProgram&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)) {}

SpawnedProgram& SpawnedProgram::operator=(SpawnedProgram&& other) noexcept {
  if (this != &other) {
    // The current pipes are closed before taking over the other's; the program behind the old pid
    // is not waited for.
    close_pipes();
    pid_ = std::exchange(other.pid_, 0);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
  }
  return *this;
}

SpawnedProgram::~SpawnedProgram() { close_pipes(); }

void SpawnedProgram::close_pipes() {
  close_fd(out_);
  close_fd(err_);
}

Result<ChildOutcome> SpawnedProgram::collect() {
  ChildOutcome outcome;
  // Index 0 is standard output and 1 is standard error; `which` maps each poll slot back to that
  // index, because closed pipes are left out of the poll set.
  std::string* sinks[2] = {&outcome.stdout_bytes, &outcome.stderr_bytes};
  std::intptr_t* fds[2] = {&out_, &err_};
  char buf[65536];
  // The loop ends only when both pipes have reached end of file, since a read of 0 bytes closes
  // that pipe and sets it to -1.
  while (out_ >= 0 || err_ >= 0) {
    pollfd polled[2];
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (*fds[i] < 0) continue;
      polled[count] = pollfd{static_cast<int>(*fds[i]), POLLIN, 0};
      which[count] = i;
      ++count;
    }
    // A timeout of -1 blocks until a pipe is ready; an interrupted wait is simply polled again.
    if (::poll(polled, count, -1) < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      close_pipes();
      return make_error(os_error_text(code));
    }
    for (nfds_t k = 0; k < count; ++k) {
      // Hang-up also sets revents, so the read that follows returns what is left and then 0, which
      // closes the pipe.
      if (polled[k].revents == 0) continue;
      int i = which[k];
      ssize_t n = ::read(static_cast<int>(*fds[i]), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        int code = errno;
        close_pipes();
        return make_error(os_error_text(code));
      }
      if (n == 0) {
        close_fd(*fds[i]);
      } else {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  // waitpid is retried only on EINTR; any other result is an error.
  for (;;) {
    const auto pid = static_cast<pid_t>(pid_);
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    return make_error(last_os_error_text());
  }
  if (WIFEXITED(status)) {
    outcome.exit_code = static_cast<std::uint32_t>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    // A program killed by signal 9 gives 128 + 9 = 137.
    outcome.exit_code = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  }
  return outcome;
}

Result<SpawnedProgram> spawn_with_pipes(const std::string& program, const std::vector<std::string>& args,
                                        std::uint32_t /*creation_flags*/, const EnvironmentDefaults& defaults) {
  // The pipes are close-on-exec so that programs started at the same moment by other threads
  // never inherit them (an inherited write end would keep a reader waiting for the end forever);
  // the child's own copies on 1 and 2 are made by dup2, which clears the flag.
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    close_fd(out_pipe[0]);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[0]);
    close_fd(err_pipe[1]);
  };
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int code = errno;
    close_all();
    return make_error(os_error_text(code));
  }

  SpawnSetup setup;
  int rc = posix_spawn_file_actions_init(&setup.actions);
  if (rc == 0) {
    setup.have_actions = true;
    rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, err_pipe[1], 2);
  if (rc == 0) {
    rc = posix_spawnattr_init(&setup.attributes);
    if (rc == 0) setup.have_attributes = true;
  }
  if (rc == 0) {
    // The program starts with no blocked signals and default actions, whatever the threads of
    // this process have set up for themselves.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    rc = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (rc == 0) rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  // The posix_spawn functions return the error number itself rather than setting errno.
  if (rc != 0) {
    close_all();
    return make_error(os_error_text(rc));
  }

  std::vector<std::string> argv_text;
  argv_text.reserve(args.size() + 1);
  // argv[0] is the program as given; argv points into argv_text, which must stay alive until the
  // spawn call.
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // This program's environment, and the defaults it does not set.
  std::vector<std::string> added;
  for (const auto& [name, value] : defaults) {
    // A default is added only when getenv finds the name unset, so a variable set to an empty
    // value keeps that value.
    if (std::getenv(name.c_str()) == nullptr) added.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  if (!added.empty()) {
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    for (auto& a : added) envp.push_back(a.data());
    envp.push_back(nullptr);
  }

  pid_t pid = -1;
  rc = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                    envp.empty() ? environ : envp.data());
  // The parent closes its write ends so that the pipes reach end of file once the child and
  // anything it passed them to have closed theirs.
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    close_all();
    return make_error(os_error_text(rc));
  }
  return SpawnedProgram(static_cast<std::uint32_t>(pid), -1, std::exchange(out_pipe[0], -1),
                        std::exchange(err_pipe[0], -1));
}

}  // namespace corvane::platform
