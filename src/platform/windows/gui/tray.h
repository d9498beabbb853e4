#pragma once
// A notification-area (tray) icon through Shell_NotifyIconW: the image, the tooltip, and a popup
// menu that a click on the icon opens (either button, or the keyboard). A hidden window of its own
// receives the icon's messages and the menu's commands. When the taskbar is (re)created, as after
// Explorer restarts, the icon adds itself again.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/window_shell.h"

namespace corvane::platform::win {

class TrayIcon {
 public:
  // `on_menu_event` gets the chosen item's id, on the main thread. Fails when the image, the menu
  // or the hidden window cannot be made; a taskbar that is not there yet only delays the icon.
  static Result<std::unique_ptr<TrayIcon>> create(const RgbaImage& image, const std::string& tooltip,
                                                  const std::vector<MenuItem>& menu,
                                                  std::function<void(const std::string&)> on_menu_event);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Whether the taskbar holds the icon now.
  bool shown() const { return shown_; }

 private:
  TrayIcon() = default;
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  // Adds the icon to the taskbar (NIM_ADD, then the version of its messages).
  void add();
  void open_menu(POINT at);

  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  HMENU menu_ = nullptr;
  std::wstring tooltip_;
  std::vector<std::string> item_ids_;  // command id N is item_ids_[N - 1]
  std::function<void(const std::string&)> on_menu_event_;
  bool shown_ = false;
  bool version4_ = false;
};

// The tooltip as the taskbar holds it: at most 127 UTF-16 units, never cutting a surrogate pair.
std::wstring tray_tooltip_text(const std::string& tooltip);

// A menu text for AppendMenuW: "&" doubled (no mnemonics), and the accelerator after a tab.
std::wstring menu_text(const MenuItem& item);

}  // namespace corvane::platform::win
