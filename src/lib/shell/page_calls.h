#pragma once
// The bridge from the page to the program: every `invoke(name, args)` of the page arrives here.
// Calls from a window that does not show the application's own content are refused, the program's
// commands included. A name without a dot is one of the program's commands and goes to
// dispatch_command; a dotted name ("window.minimize") is one of the shell's own services, checked
// against the page's permission set on every call and answered here.

#include <functional>

#include "lib/dispatcher.h"
#include "lib/shell/app_context.h"
#include "platform/window_shell.h"

namespace corvane {

// Runs the call, or refuses it; `call.respond` gets exactly one reply. `dispatch` is the command
// dispatcher (dispatch_command in the program).
void handle_page_call(platform::App& app, const AppContext& context, platform::PageCall call,
                      const std::function<void(Call)>& dispatch);

// A dispatcher reply as the window shell carries it: the value's compact JSON text, or the error.
platform::PageReply to_page_reply(const Reply& reply);

}  // namespace corvane
