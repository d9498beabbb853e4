/*
 * Handles each call arriving from the page. A call is refused unless its window shows the
 * application's own page. A name without a dot is handed to the command dispatcher. A dotted
 * "service.operation" name must pass the permission set and is then served here, from a small set
 * of window, app and opener operations. Every reply reaches the page as a PageReply whose success
 * text is compact JSON.
 */
#include "lib/shell/page_calls.h"

#include <memory>

#include "lib/command_args.h"

namespace corvane {

namespace {

// Successful shell operations answer JSON null, like the commands' Status replies.
Reply shell_status_reply(const Status& status) {
  return status ? Reply::success(json::Value::null()) : Reply::failure(status.error());
}

// The window that made the call; the page only ever calls for its own window.
Reply with_window(platform::App& app, const platform::PageCall& call, Status (platform::Window::*operation)()) {
  // The label comes from the call, so each operation acts on the calling window; an unknown label
  // answers with a failure.
  platform::Window* window = app.window(call.window_label);
  if (window == nullptr) return Reply::failure("window not found: " + call.window_label);
  return shell_status_reply((window->*operation)());
}

// One of the shell's services that the page uses; any other name is refused.
Reply run_shell_service(platform::App& app, const AppContext& context, const platform::PageCall& call,
                        std::string_view service, std::string_view operation) {
  if (service == "window") {
    if (operation == "minimize") return with_window(app, call, &platform::Window::minimize);
    // Both operation names toggle maximisation in the same way.
    if (operation == "toggle_maximize" || operation == "internal_toggle_maximize") {
      return with_window(app, call, &platform::Window::toggle_maximize);
    }
    if (operation == "close") return with_window(app, call, &platform::Window::request_close);
    if (operation == "start_dragging") return with_window(app, call, &platform::Window::start_dragging);
  } else if (service == "app") {
    if (operation == "version") return Reply::success(json::Value::string(context.identity.version));
  } else if (service == "opener") {
    if (operation == "open_url") {
      // Read as the commands' arguments are, with the same rejection texts.
      auto url = CommandArgs(call.name, call.args).required_text("url");
      if (!url) return Reply::failure(url.error());
      // Checked after the argument is read, so a missing "url" fails with the argument's own error
      // text.
      if (!PermissionSet::opener_may_open(url.value())) {
        return Reply::failure("opener.open_url not allowed for the address " + json::quote(url.value()) +
                              ": only mailto, tel, http and https addresses may be opened");
      }
      return shell_status_reply(app.open_url(url.value()));
    }
  }
  // Any service or operation not handled above ends here, including permitted ones that this shell
  // does not implement.
  return Reply::failure(call.name + " is not available in this shell");
}

}  // namespace

platform::PageReply to_page_reply(const Reply& reply) {
  // A successful value is serialised compactly; a failure carries its text as it stands.
  if (reply.ok) return platform::PageReply{true, json::write_compact(reply.value)};
  return platform::PageReply{false, reply.error};
}

void handle_page_call(platform::App& app, const AppContext& context, platform::PageCall call,
                      const std::function<void(Call)>& dispatch) {
  // Wraps the page's callback so that dispatcher replies and local replies go through the same
  // conversion.
  auto respond = [deliver = std::move(call.respond)](Reply reply) { deliver(to_page_reply(reply)); };

  // Checked before the name is split, so an untrusted page reaches neither the commands nor the
  // services.
  if (!context.permissions.trusts(call.window_label, call.page_uri)) {
    respond(Reply::failure(call.name + " not allowed: the window does not show the application's own page"));
    return;
  }

  // Only the first dot splits the name: "window.a.b" gives the service "window" and the operation
  // "a.b".
  auto dot = call.name.find('.');
  if (dot == std::string::npos) {
    dispatch(Call{std::move(call.name), std::move(call.args), std::move(respond)});
    return;
  }

  std::string_view name = call.name;
  std::string_view service = name.substr(0, dot);
  std::string_view operation = name.substr(dot + 1);
  // Dotted names need a permission for each operation, while undotted command names pass on the
  // trust check alone.
  if (!context.permissions.allows(call.window_label, call.page_uri, service, operation)) {
    respond(Reply::failure(call.name + " not allowed"));
    return;
  }
  respond(run_shell_service(app, context, call, service, operation));
}

}  // namespace corvane
