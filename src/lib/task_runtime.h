#pragma once
// The asynchronous task runtime of the command tasks: a pool of worker threads that runs the tasks
// (C++20 coroutines) and a separate pool for blocking jobs (file, process and network work). A task
// that awaits a blocking job gives its worker back until the job is done.
//
// The blocking pool grows as jobs arrive: a job never waits for another job to finish before it
// starts, so the kill jobs of one request all run at the same time.

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.h"

namespace corvane {

// The runtime's text for a job or task that ended with an exception.
std::string failure_text(std::exception_ptr error) noexcept;
// The runtime's text for a job that was dropped without running (the runtime is shutting down).
std::string cancelled_text();

template <class T>
class BlockingJob;

class TaskRuntime {
 public:
  // `workers` threads for tasks; the blocking pool starts with `blocking` threads and grows up to
  // `max_blocking` threads while more jobs are outstanding than it has threads.
  TaskRuntime(std::size_t workers, std::size_t blocking, std::size_t max_blocking);
  // Stops both pools; tasks still suspended are destroyed and their responders answer.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // The process-wide runtime, created on first use with several workers. It lives until the
  // process ends.
  static TaskRuntime& shared();

  asio::thread_pool::executor_type worker_executor() { return workers_.get_executor(); }

  // Starts `task` on a worker. The task must catch its own exceptions; one that escapes is
  // dropped here (it never ends the program). Throws only when the task cannot be started.
  void spawn(asio::awaitable<void> task) {
    asio::co_spawn(workers_, std::move(task), [](std::exception_ptr) {});
  }

  // Starts `job` on the blocking pool now and returns its handle. An exception thrown by `job`
  // becomes a failed job with the runtime's text.
  template <class F>
  auto start_blocking(F job) -> BlockingJob<std::invoke_result_t<F&>>;

  // Threads of the blocking pool so far (for tests).
  std::size_t blocking_threads() const;

 private:
  template <class F>
  void post_blocking(F job);
  void job_posted();
  void job_finished();

  asio::thread_pool workers_;
  asio::thread_pool blocking_;
  mutable std::mutex mutex_;
  std::size_t blocking_threads_;
  std::size_t max_blocking_;
  std::size_t outstanding_ = 0;
  std::vector<std::thread> extra_threads_;
};

// The handle of one blocking job. Awaiting it yields the job's value, or the runtime's failure
// text when the job threw or was dropped. A handle is awaited at most once.
template <class T>
class BlockingJob {
 public:
  using Channel = asio::experimental::concurrent_channel<void(asio::error_code, std::shared_ptr<Result<T>>)>;

  explicit BlockingJob(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

  asio::awaitable<Result<T>> result() {
    std::shared_ptr<Channel> channel = channel_;
    std::shared_ptr<Result<T>> outcome = co_await channel->async_receive(asio::use_awaitable);
    co_return std::move(*outcome);
  }

 private:
  std::shared_ptr<Channel> channel_;
};

namespace detail {

// Sends the job's outcome once; when dropped without having sent, sends the cancellation text.
template <class T>
class JobSender {
 public:
  using Channel = typename BlockingJob<T>::Channel;
  explicit JobSender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  JobSender(JobSender&& other) noexcept : channel_(std::move(other.channel_)) {}
  JobSender(const JobSender&) = delete;
  JobSender& operator=(const JobSender&) = delete;
  JobSender& operator=(JobSender&&) = delete;
  ~JobSender() {
    if (!channel_) return;
    try {
      send(make_error(cancelled_text()));
    } catch (...) {
    }
  }

  // Sends the failure text of `error`.
  void fail(std::exception_ptr error) noexcept {
    try {
      send(make_error(failure_text(error)));
    } catch (...) {
    }
  }

  void send(Result<T> outcome) noexcept {
    std::shared_ptr<Channel> channel = std::move(channel_);
    if (!channel) return;
    try {
      channel->try_send(asio::error_code{}, std::make_shared<Result<T>>(std::move(outcome)));
    } catch (...) {
      // Nothing can be delivered; the awaiting task ends when the runtime does.
    }
  }

 private:
  std::shared_ptr<Channel> channel_;
};

}  // namespace detail

template <class F>
void TaskRuntime::post_blocking(F job) {
  job_posted();
  try {
    asio::post(blocking_, [this, job = std::move(job)]() mutable {
      job();
      job_finished();
    });
  } catch (...) {
    job_finished();
    throw;
  }
}

template <class F>
auto TaskRuntime::start_blocking(F job) -> BlockingJob<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  auto channel = std::make_shared<typename BlockingJob<T>::Channel>(workers_.get_executor(), 1);
  post_blocking([sender = detail::JobSender<T>(channel), job = std::move(job)]() mutable {
    try {
      sender.send(Result<T>(job()));
    } catch (...) {
      sender.fail(std::current_exception());
    }
  });
  return BlockingJob<T>(std::move(channel));
}

}  // namespace corvane
