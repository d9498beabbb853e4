#pragma once
// One HTTPS POST of a JSON body with a bearer token, through the system's HTTP client
// (platform/http_client.h): the system's certificate store, the proxy from the environment (and on
// Windows the user's manual settings), no redirects, no retry, one time limit over connecting,
// the head and the body.

#include <chrono>
#include <cstddef>
#include <string>

#include "ai/chat_reply.h"
#include "common/result.h"

namespace corvane::ai {

// The most of a success body that is read (a chat answer is far smaller).
inline constexpr std::size_t kSuccessBodyLimit = 4u << 20;
// The most of an error body that is read: enough for its first 200 characters in any encoding
// (four bytes a character, room for a byte-order mark and shift sequences).
inline constexpr std::size_t kErrorBodyLimit = kErrorTextCharacters * 8;

struct JsonPost {
  std::string url;           // scheme://host[:port]/path
  std::string bearer_token;  // must already have passed api_key_header_fault()
  std::string body;
  std::chrono::milliseconds time_limit{0};
};

// Sends `post` and waits for the answer. An answer whose head arrived is returned whatever its
// status, with its body or the description of why the body could not be read whole (a success
// body beyond kSuccessBodyLimit is such a failure; an error body is cut at kErrorBodyLimit).
// Without a head (no connection, name, proxy or TLS failure, time limit), the client's
// description of the failure.
Result<ProviderAnswer> post_json(const JsonPost& post);

}  // namespace corvane::ai
