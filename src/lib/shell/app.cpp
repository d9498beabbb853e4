/*
 * Handles the window and tray. setup_app adds a tray icon whose menu reaches on_tray_menu_event,
 * then shows the main window unless the program was launched with "--background". show_main_window
 * serves three callers: setup, the tray's "open" item and later launches. handle_window_event
 * turns a close request into hiding, so the program keeps running in the tray.
 */
#include "lib/shell/app.h"

#include <algorithm>

namespace corvane {

// The ids are exactly the strings that on_tray_menu_event compares.
std::vector<platform::MenuItem> tray_menu_items() {
  return {
      platform::MenuItem{.id = "open", .text = "Abrir corvane", .enabled = true, .accelerator = std::nullopt},
      platform::MenuItem{.id = "quit", .text = "Sair", .enabled = true, .accelerator = std::nullopt},
  };
}

// Each argument is compared whole, so a longer argument such as "--background=1" does not count.
bool starts_in_background(const std::vector<std::string>& arguments) {
  // Byte-wise: an argument that is not valid UTF-8 is simply not the switch.
  return std::find(arguments.begin(), arguments.end(), "--background") != arguments.end();
}

Status setup_app(platform::App& app, const AppContext& context, const std::vector<std::string>& arguments) {
  // Checked before the tray is touched, so this error leaves the app without a tray icon.
  if (context.default_icon.pixels.empty()) {
    return make_error("the application has no default window icon (icons/32x32.png) for its tray icon");
  }
  platform::TrayIconOptions tray{
      .image = context.default_icon,
      .tooltip = std::string(kTrayTooltip),
      .menu = tray_menu_items(),
      .on_menu_event = on_tray_menu_event_once,
  };
  // If adding the tray fails, the main window is not shown either.
  if (auto added = app.add_tray_icon(std::move(tray)); !added) return added;

  if (!starts_in_background(arguments)) show_main_window(app);
  return ok_status();
}

void show_main_window(platform::App& app) {
  platform::Window* window = app.window(kMainWindow);
  if (window == nullptr) return;
  // Each step is attempted whatever the one before gave; failures change nothing for the user.
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

void handle_window_event(platform::App&, platform::Window& window, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEventKind::close_requested) return;
  // The close is cancelled only when hiding worked; if hiding fails, the close goes ahead, so the
  // window cannot get stuck visible and unclosable.
  if (window.hide()) event.prevent_close();
}

void on_tray_menu_event(platform::App& app, const std::string& item_id) {
  if (item_id == "open") {
    show_main_window(app);
  } else if (item_id == "quit") {
    app.exit(0);
  }
}

// Forwards unchanged to on_tray_menu_event.
void on_tray_menu_event_once(platform::App& app, const std::string& item_id) { on_tray_menu_event(app, item_id); }

void on_second_instance(platform::App& app, std::vector<std::string>, std::string) { show_main_window(app); }

// Forwards unchanged to on_second_instance.
void on_second_instance_once(platform::App& app, std::vector<std::string> arguments, std::string working_folder) {
  on_second_instance(app, std::move(arguments), std::move(working_folder));
}

}  // namespace corvane
