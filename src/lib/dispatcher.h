#pragma once
// The command dispatcher: the one entry from the page (through the window shell or the test host)
// to the back end's commands. It knows nothing of windows: the caller hands it a call and decides
// on which thread the reply is delivered.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/json.h"

namespace corvane {

// One reply to the page: a JSON value, or an error text.
struct Reply {
  bool ok = true;
  json::Value value;  // when ok
  std::string error;  // when !ok

  static Reply success(json::Value v) { return Reply{true, std::move(v), {}}; }
  static Reply failure(std::string text) { return Reply{false, {}, std::move(text)}; }
};

// Delivers exactly one reply. The function may be called on any thread; the shell forwards the
// reply to its UI thread itself.
using Respond = std::function<void(Reply)>;

struct Call {
  std::string name;   // the command's name, compared whole and case-sensitively
  json::Value args;   // the JSON arguments object sent by the page
  Respond respond;    // called exactly once
};

// Runs `call`: commands of the calling thread answer before this returns; task commands answer
// later from a worker thread. Never throws.
void dispatch_command(Call call);

// True when `name` is one of the eleven commands (whole name, case-sensitive). A call of any other
// name is answered by dispatch_command with "comando desconhecido: `name`".
bool is_command(std::string_view name);

}  // namespace corvane
