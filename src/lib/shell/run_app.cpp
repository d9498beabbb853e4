#include "lib/shell/run_app.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/dispatcher.h"
#include "lib/shell/app.h"
#include "lib/shell/app_context.h"
#include "lib/shell/embedded_asset.h"
#include "lib/shell/page_calls.h"
#include "platform/process_control.h"
#include "platform/window_shell.h"

namespace corvane {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr int kStartupFailure = 101;

// The body of the context thread: builds the context from the embedded files, nothing else.
void context_thread_body(std::optional<Result<AppContext>>& out) {
  try {
    out.emplace(build_app_context(embedded_page_assets(), embedded_window_icon_png()));
  } catch (const std::exception& e) {
    out.emplace(make_error(e.what()));
  }
}

}  // namespace

int run_app(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);

  // The context is built on a thread of its own with an 8 MiB stack; this thread waits for it.
  std::optional<Result<AppContext>> built;
  if (auto started = platform::run_on_new_thread(kContextThreadStack, "app-context",
                                                 [&built] { context_thread_body(built); });
      !started) {
    platform::report_startup_failure("corvane: unable to create thread with 8MiB stack: " + started.error());
    return kStartupFailure;
  }
  if (!built || !built->ok()) {
    platform::report_startup_failure("corvane: the generated application context failed during its creation" +
                                     (built ? ": " + built->error() : std::string()));
    return kStartupFailure;
  }
  auto context = std::make_shared<const AppContext>(std::move(*built).value());

  // The shell's services and hooks, in this order: the single instance, the opener (the shell's
  // App::open_url, reached through the page's bridge), the setup hook, the window-event hook and
  // the handler of the page's calls.
  platform::ShellHooks hooks;
  hooks.on_second_instance = on_second_instance_once;
  hooks.setup = [context, arguments](platform::App& app) { return setup_app(app, *context, arguments); };
  hooks.on_window_event = handle_window_event;
  hooks.on_page_call = [context](platform::App& app, platform::PageCall call) {
    handle_page_call(app, *context, std::move(call), dispatch_command);
  };

  const int exit_code = platform::run_window_shell(shell_settings(*context), std::move(hooks), std::move(arguments));
  // A stop under way holds the tree it ends still until it answers: the program ends after it.
  platform::finish_stops_before_exit();
  return exit_code;
}

}  // namespace corvane
