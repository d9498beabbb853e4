#include "lib/responder.h"

namespace corvane {

std::string unanswered_text() { return "o comando terminou sem resposta"; }

Responder::~Responder() {
  if (!respond_) return;
  try {
    answer(Reply::failure(unanswered_text()));
  } catch (...) {
  }
}

void Responder::answer(Reply reply) noexcept {
  if (!respond_) return;
  Respond respond = std::move(respond_);
  respond_ = nullptr;
  try {
    respond(std::move(reply));
  } catch (...) {
    // The caller's delivery failed; there is no one left to tell.
  }
}

void Responder::fail(std::string text) noexcept { answer(Reply::failure(std::move(text))); }

}  // namespace corvane
