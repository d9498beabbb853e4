#pragma once
// One HTTP POST through the system's HTTP client: libcurl on Linux, WinHTTP on Windows (the
// system's TLS and certificate store, the proxy from the environment variables and the user's
// manual settings, no automatic proxy discovery). No redirects are followed and nothing is
// retried; one time limit covers connecting, the head and the body.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace corvane::platform {

struct HttpPost {
  std::string url;                   // "https://host[:port]/path" ("http://" for a loopback test peer)
  std::vector<std::string> headers;  // "Name: value", already checked to hold no line end
  std::string body;
  std::chrono::milliseconds time_limit{0};
  std::size_t success_body_limit = 0;  // a 2xx body longer than this is a failure
  std::size_t error_body_limit = 0;    // any other body is cut here
};

// An answer whose head arrived: its status, content type if any, and the body's bytes or the
// client's description of why they could not be read whole.
struct HttpAnswer {
  long status = 0;
  std::optional<std::string> content_type;
  Result<std::string> body = std::string();
};

// Sends `post` and waits for the answer. Without a head (no connection, name, proxy or TLS
// failure, time limit): the client's description of the failure.
Result<HttpAnswer> http_post(const HttpPost& post);

}  // namespace corvane::platform
