#pragma once
// The tray icon: a StatusNotifierItem of its own on the session bus (icon pixmap, tooltip and a
// com.canonical.dbusmenu menu), registered with the desktop's StatusNotifierWatcher whenever one
// runs; while none runs, an XEmbed tray icon (GtkStatusIcon) with the same tooltip and menu.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/window_shell.h"

namespace corvane::platform::gtk {

class Tray {
 public:
  // `connection` may be null (no session bus): the XEmbed icon alone is shown then.
  // `on_menu_event` gets the chosen item's id, on the main thread.
  static Result<std::unique_ptr<Tray>> create(GDBusConnection* connection, std::string id, const RgbaImage& image,
                                              std::string tooltip, std::vector<MenuItem> menu,
                                              std::function<void(const std::string&)> on_menu_event);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  Tray() = default;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane::platform::gtk
