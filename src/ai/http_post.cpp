/*
 * Maps a JsonPost onto the platform client's request, adding the bearer and JSON content-type
 * headers and the two body limits, then repackages the client's answer as a ProviderAnswer.
 */
#include "ai/http_post.h"

#include <utility>

#include "platform/http_client.h"

namespace corvane::ai {

Result<ProviderAnswer> post_json(const JsonPost& post) {
  platform::HttpPost request;
  request.url = post.url;
  request.headers = {"Authorization: Bearer " + post.bearer_token, "Content-Type: application/json"};
  request.body = post.body;
  request.time_limit = post.time_limit;
  request.success_body_limit = kSuccessBodyLimit;
  request.error_body_limit = kErrorBodyLimit;
  auto answer = platform::http_post(request);
  // No head arrived, so only the client's description is passed on.
  if (!answer) return make_error(answer.error());
  return ProviderAnswer{answer.value().status, std::move(answer.value().content_type), std::move(answer.value().body)};
}

}  // namespace corvane::ai
