/*
 * Linux helpers for tests that run other programs. Child forks and executes a program with its
 * standard streams on /dev/null, and kills and reaps it when it goes away. free_tcp_port,
 * wait_for_listener and wait_for_port_file find and await a listening port. The /proc readers
 * cpu_time_ns, process_state and parent_of back the waits for an idle process and for a zombie
 * child. Problems are reported to GoogleTest with ADD_FAILURE rather than thrown, and every wait
 * polls until its deadline.
 */
#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane::testing {

Child::Child(std::vector<std::string> argv, std::filesystem::path cwd) {
  // raw points into argv's own strings and is built before fork, so the child only passes pointers
  // it already has.
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  std::string folder = cwd.string();
  const pid_t parent = ::getpid();
  // The pipe is close-on-exec: a successful exec closes the child's write end and the parent reads
  // 0 bytes, while a failed chdir or exec sends the child's errno instead.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before prctl took effect, the death signal would never come, so the
    // child quits at once.
    if (::getppid() != parent) ::_exit(127);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    int err = 0;
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
      err = errno;
    } else {
      ::execvp(raw[0], raw.data());
      err = errno;
    }
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    ADD_FAILURE() << "fork failed";
    return;
  }
  pid_ = pid;
  int err = 0;
  // Blocks until the child has either executed the program or reported why it could not.
  ssize_t n = ::read(report[0], &err, sizeof err);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": errno " << err;
    kill();
  }
}

Child::~Child() { kill(); }

void Child::kill() {
  // A pid of zero or less means never started or already reaped, so kill may run twice, once here
  // and once from the destructor.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // waitpid is retried when a signal interrupts it, so the killed child is reaped rather than left
  // as a zombie.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::uint16_t free_tcp_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, and getsockname then reads back which one it chose.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  std::uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  if (fd >= 0) ::close(fd);
  if (port == 0) ADD_FAILURE() << "no free port";
  return port;
}

bool wait_for_listener(std::uint16_t port, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::uint16_t wait_for_port_file(const std::filesystem::path& file, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    unsigned long port = 0;
    // Only the first number counts: zero or a value above 65535 returns 0 at once, while a missing
    // or still-empty file is retried every 50 ms.
    if (in >> port) return port > 0 && port <= 0xFFFF ? static_cast<std::uint16_t>(port) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

double cpu_time_ns(pid_t pid) {
  double total = 0;
  std::error_code ec;
  // Adds the first schedstat field of every thread of the process; a vanished process sets ec, the
  // loop never runs, and the result is 0.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    if (in >> ns) total += ns;
  }
  return total;
}

bool wait_until_idle(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  double last = cpu_time_ns(pid);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double now = cpu_time_ns(pid);
    // An unchanged total over 100 ms means no thread of the process ran during that interval.
    if (now == last) return true;
    last = now;
  }
  return false;
}

char process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  // The command name sits in parentheses and may itself contain spaces or ')', so the last ')' is
  // used; the state is two bytes on, e.g. 'S' in "12 (a) b) S 1".
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return -1;
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // After the state letter, the next field of the stat line is the parent's pid.
  std::istringstream rest(stat.substr(close + 2));
  std::string state;
  pid_t ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

pid_t wait_for_zombie_child(pid_t parent, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      // Only the all-digit entries of /proc are processes.
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      if (process_state(pid) == 'Z' && parent_of(pid) == parent) return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// The forked child exits at once while the parent sleeps and never waits for it, so the child
// stays a zombie whose parent is the started interpreter.
std::vector<std::string> zombie_maker_command() {
  return {"/usr/bin/python3", "-c",
          "import os, time\n"
          "if os.fork() == 0:\n"
          "    os._exit(0)\n"
          "time.sleep(300)\n"};
}

std::string canonical_text(const std::filesystem::path& folder) {
  // std::filesystem::canonical resolves symbolic links and throws when the folder does not exist.
  return std::filesystem::canonical(folder).string();
}

}  // namespace corvane::testing
