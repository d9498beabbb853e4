#include "actions/open_folder.h"

#include "common/os_error.h"
#include "platform/opener.h"

namespace corvane {

namespace {

Result<json::Value> reply(const Status& started) {
  if (!started) return make_error(started.error());
  return json::Value::null();
}

// A NUL byte would cut the path short and name another folder.
bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

Result<json::Value> open_folder(const std::string& path) {
  if (holds_nul(path)) return make_error(invalid_argument_error_text());
  return reply(platform::open_folder(path));
}

Result<json::Value> open_terminal(const std::string& path) {
  if (holds_nul(path)) return make_error(invalid_argument_error_text());
  return reply(platform::open_terminal(path));
}

}  // namespace corvane
