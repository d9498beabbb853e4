#pragma once
// Window and tray behaviour: the setup hook that adds the tray icon and shows the window unless
// the program started with "--background", the one function that brings the window forward, the
// rule that closing the window only hides it, the tray menu's handler and the second launch's
// callback. Everything here runs on the shell's main thread.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "lib/shell/app_context.h"
#include "platform/window_shell.h"

namespace corvane {

inline constexpr std::string_view kTrayTooltip = "corvane \u00b7 processos de desenvolvimento";

// The tray menu: "open" ("Abrir corvane") then "quit" ("Sair"), enabled, no accelerators.
std::vector<platform::MenuItem> tray_menu_items();

// True when one of `arguments` (the program path included) is exactly "--background".
bool starts_in_background(const std::vector<std::string>& arguments);

// The setup hook: adds the tray icon (the default window icon, the tooltip, the menu with
// on_tray_menu_event) and then shows the main window unless `arguments` hold "--background".
// Returns the first error; a context without a default window icon is an error that names it.
Status setup_app(platform::App& app, const AppContext& context, const std::vector<std::string>& arguments);

// Shows the window "main", restores it from the minimised state and focuses it, attempting each
// step even when an earlier one failed. Nothing when there is no such window.
void show_main_window(platform::App& app);

// The window-event hook: a close request hides the window and, when hiding worked, is cancelled.
void handle_window_event(platform::App& app, platform::Window& window, platform::WindowEvent& event);

// The tray menu: "open" shows the main window, "quit" exits with code 0, anything else nothing.
void on_tray_menu_event(platform::App& app, const std::string& item_id);
void on_tray_menu_event_once(platform::App& app, const std::string& item_id);

// A later launch of the program: brings the main window forward; its arguments and working folder
// are not looked at.
void on_second_instance(platform::App& app, std::vector<std::string> arguments, std::string working_folder);
void on_second_instance_once(platform::App& app, std::vector<std::string> arguments, std::string working_folder);

}  // namespace corvane
