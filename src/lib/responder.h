#pragma once
// The answering end of one call: delivers exactly one reply to the caller's `Respond` function.

#include <string>

#include "lib/dispatcher.h"

namespace corvane {

// The text a caller receives when its call ended without an answer (its task was dropped).
std::string unanswered_text();

class Responder {
 public:
  explicit Responder(Respond respond) : respond_(std::move(respond)) {}
  Responder(Responder&& other) noexcept : respond_(std::move(other.respond_)) { other.respond_ = nullptr; }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  Responder& operator=(Responder&&) = delete;
  // A responder that never answered answers now with unanswered_text().
  ~Responder();

  // Delivers `reply` when nothing was delivered yet; later calls do nothing. An exception thrown by
  // the caller's function is swallowed.
  void answer(Reply reply) noexcept;
  void fail(std::string text) noexcept;
  bool answered() const { return !respond_; }

 private:
  Respond respond_;
};

}  // namespace corvane
