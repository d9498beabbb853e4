#include "lib/task_runtime.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace corvane {

std::string failure_text(std::exception_ptr error) noexcept {
  try {
    try {
      if (error) std::rethrow_exception(error);
      return "a tarefa falhou sem uma exceção";
    } catch (const std::exception& e) {
      return std::string("a tarefa terminou com uma exceção: ") + e.what();
    } catch (...) {
      return "a tarefa terminou com uma exceção desconhecida";
    }
  } catch (...) {
    // Building the text itself failed (out of memory): a fixed text needs no allocation here
    // beyond the small-string buffer, so fall back to the shortest one.
    return {};
  }
}

std::string cancelled_text() { return "a tarefa foi cancelada antes de terminar"; }

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking, std::size_t max_blocking)
    : workers_(std::max<std::size_t>(workers, 1)),
      blocking_(std::max<std::size_t>(blocking, 1)),
      blocking_threads_(std::max<std::size_t>(blocking, 1)),
      max_blocking_(std::max(max_blocking, std::max<std::size_t>(blocking, 1))) {}

TaskRuntime::~TaskRuntime() {
  blocking_.stop();
  for (auto& t : extra_threads_) t.join();
  blocking_.join();
  workers_.stop();
  workers_.join();
}

TaskRuntime& TaskRuntime::shared() {
  // Never destroyed: jobs may still run while the process ends, and nothing must wait for them.
  static TaskRuntime* runtime = [] {
    std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
    return new TaskRuntime(cores, 4, 512);
  }();
  return *runtime;
}

std::size_t TaskRuntime::blocking_threads() const {
  std::lock_guard lock(mutex_);
  return blocking_threads_;
}

void TaskRuntime::job_posted() {
  std::lock_guard lock(mutex_);
  ++outstanding_;
  if (outstanding_ <= blocking_threads_ || blocking_threads_ >= max_blocking_) return;
  // One more thread joins the blocking pool, so this job starts without waiting for another.
  // When no thread can be started the job waits for a free one instead.
  try {
    extra_threads_.emplace_back([this] { blocking_.attach(); });
    ++blocking_threads_;
  } catch (...) {
  }
}

void TaskRuntime::job_finished() {
  std::lock_guard lock(mutex_);
  --outstanding_;
}

}  // namespace corvane
