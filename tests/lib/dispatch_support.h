#pragma once
// Helpers for the dispatcher tests: a call whose replies are collected, and bodies that record how
// they were called instead of doing anything.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.h"
#include "lib/command_table.h"
#include "lib/dispatcher.h"

namespace corvane::testing {

// Collects the replies delivered to the calls made through it.
class ReplyBox {
 public:
  Respond respond() {
    return [state = state_](Reply reply) {
      std::lock_guard lock(state->mutex);
      state->replies.push_back(std::move(reply));
      state->changed.notify_all();
    };
  }

  // Waits until at least `count` replies arrived (at most `limit`); returns all so far.
  std::vector<Reply> wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, limit, [&] { return state_->replies.size() >= count; });
    return state_->replies;
  }

  std::size_t count() const {
    std::lock_guard lock(state_->mutex);
    return state_->replies.size();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Reply> replies;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A call of `name` with the JSON text `args_text` (which must parse).
inline Call make_call(const std::string& name, const std::string& args_text, ReplyBox& box) {
  auto args = json::parse(args_text);
  EXPECT_TRUE(args.ok()) << args_text;
  return Call{name, args.ok() ? args.value() : json::Value::object(), box.respond()};
}

// What the recording bodies saw, one line per body call, such as
// "toggle_protected folder=C:\\x pid=-" or "kill_target_blocking node:7:app".
class BodyLog {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Bodies that only record their arguments into `log` and answer with fixed values.
CommandBodies recording_bodies(std::shared_ptr<BodyLog> log);

std::string reply_text(const Reply& reply);

}  // namespace corvane::testing
