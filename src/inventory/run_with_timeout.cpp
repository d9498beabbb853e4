#include "inventory/run_with_timeout.h"

#include <future>
#include <thread>
#include <utility>

#include "platform/spawn.h"

namespace corvane {

std::string timeout_text(std::chrono::seconds limit) {
  return "timeout apos " + std::to_string(limit.count()) + "s esperando o comando";
}

Result<ProgramOutput> run_with_timeout(const ExternalCommand& command, std::chrono::seconds limit) {
  auto started =
      platform::spawn_with_pipes(command.program, command.args, command.creation_flags, command.environment_defaults);
  if (!started) return make_error(started.error());

  // The one-shot hand-over: the waiter sets the promise exactly once. Setting a promise never
  // blocks, and its shared state outlives a caller that has stopped waiting, so a waiter that
  // finishes after the time-out simply discards its outcome.
  std::promise<Result<platform::ChildOutcome>> handover;
  std::future<Result<platform::ChildOutcome>> outcome = handover.get_future();
  std::thread waiter(
      [program = std::move(started).value(), handover = std::move(handover)]() mutable {
        handover.set_value(program.collect());
      });
  waiter.detach();

  if (outcome.wait_for(limit) != std::future_status::ready) return make_error(timeout_text(limit));
  auto result = outcome.get();
  if (!result) return make_error(result.error());
  auto& done = result.value();
  return ProgramOutput{done.exit_code, std::move(done.stdout_bytes), std::move(done.stderr_bytes)};
}

}  // namespace corvane
