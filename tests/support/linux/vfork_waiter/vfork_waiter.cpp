// A tree whose members wait in vfork: each waiter's child sleeps without running a program, so the
// waiter stays in the kernel's uninterruptible vfork wait, which a SIGSTOP does not interrupt (only
// a fatal signal does), until its child ends.
//
//   corvane_vfork_waiter <n>   starts n waiters below itself (at most 64) and sleeps
//   corvane_vfork_waiter       is one waiter
//
// Everything it starts ends with it: each child asks for SIGKILL when its parent ends.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr int kMostWaiters = 64;

void end_with_parent() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

[[noreturn]] void sleep_for_good() {
  for (;;) ::pause();
}

[[noreturn]] void wait_in_vfork() {
  const pid_t child = ::vfork();
  if (child == 0) {
    // Shares the waiter's memory: only system calls from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    sleep_for_good();
  }
  if (child < 0) std::_Exit(1);
  sleep_for_good();
}

}  // namespace

int main(int argc, char** argv) {
  int waiters = argc > 1 ? std::atoi(argv[1]) : 0;
  if (waiters <= 0) wait_in_vfork();
  if (waiters > kMostWaiters) waiters = kMostWaiters;
  for (int i = 0; i < waiters; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      end_with_parent();
      wait_in_vfork();
    }
    if (child < 0) return 1;
  }
  sleep_for_good();
}
