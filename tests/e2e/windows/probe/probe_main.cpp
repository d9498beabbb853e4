// The Windows program without the page's commands, while those do not build for Windows: start-up
// as run_app does it (the context on its own thread, the single instance, the window "main", the
// tray and its menu, "--background", closing to the tray) on the same window shell, context and
// hooks. The desktop tests run it in place of corvane.exe until that program builds.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/shell/app.h"
#include "lib/shell/app_context.h"
#include "lib/shell/embedded_asset.h"
#include "platform/window_shell.h"

int main(int argc, char** argv) {
  using namespace corvane;
  std::vector<std::string> arguments(argv, argv + argc);

  std::optional<Result<AppContext>> built;
  auto started = platform::run_on_new_thread(8 * 1024 * 1024, "app-context", [&built] {
    built.emplace(build_app_context(embedded_page_assets(), embedded_window_icon_png()));
  });
  if (!started) {
    platform::report_startup_failure("corvane: unable to create thread with 8MiB stack: " + started.error());
    return 101;
  }
  if (!built || !built->ok()) {
    platform::report_startup_failure("corvane: the generated application context failed during its creation" +
                                     (built ? ": " + built->error() : std::string()));
    return 101;
  }
  auto context = std::make_shared<const AppContext>(std::move(*built).value());

  platform::ShellHooks hooks;
  hooks.on_second_instance = on_second_instance_once;
  hooks.setup = [context, arguments](platform::App& app) { return setup_app(app, *context, arguments); };
  hooks.on_window_event = handle_window_event;
  return platform::run_window_shell(shell_settings(*context), std::move(hooks), std::move(arguments));
}
