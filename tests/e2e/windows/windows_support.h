#pragma once
// Helpers for the Windows desktop tests, which run under Wine in a virtual X display: the program
// under test as a child process, its windows found through the Win32 API, the notification area
// as Wine's X11 driver shows it without a desktop tray (a window of class
// "__winex11_standalone_tray" holding one "__winex11_tray_icon" window per icon), popup menus, and
// screen captures saved as PNG files.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/poll.h"

namespace corvane::windows_desktop {

using Clock = std::chrono::steady_clock;
inline constexpr auto kPatience = std::chrono::seconds(30);

// Calls `ready` every 50 ms until it returns true or `limit` passes; returns its last answer.
inline bool poll_until(const std::function<bool()>& ready, std::chrono::milliseconds limit = kPatience) {
  return testing::poll_until(ready, limit, std::chrono::milliseconds(50));
}

// A program started with its standard output and error in files of `output_folder`. Ended
// (TerminateProcess) when the object goes away while it still runs.
class Program {
 public:
  Program(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
          const std::filesystem::path& output_folder, const std::filesystem::path& cwd = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  DWORD pid() const { return pid_; }
  bool running() const;
  // The exit code once the program ends within `limit`, else nullopt.
  std::optional<DWORD> wait_exit(std::chrono::milliseconds limit = kPatience);
  std::string stderr_text() const;

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  std::filesystem::path stderr_path_;
};

// The command line for `program` and `arguments` by the system's quoting rule.
std::wstring command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

// Top-level windows of process `pid` (visible ones only when asked).
std::vector<HWND> windows_of(DWORD pid, bool only_visible);
// The one window of `pid` whose title is `title`, once it is there (visible when asked).
HWND wait_for_window(DWORD pid, const std::wstring& title, bool visible, std::chrono::milliseconds limit = kPatience);
std::wstring window_title(HWND window);
std::wstring class_name(HWND window);
SIZE client_size(HWND window);
SIZE outer_size(HWND window);
// The colour of one screen pixel.
COLORREF screen_pixel(int x, int y);

// The icon windows in Wine's notification area.
std::vector<HWND> tray_icons();
// The one icon window that is there now and was not in `before`, else nullptr.
HWND tray_icon_added_since(const std::vector<HWND>& before);
// Clicks an icon of the notification area with `button` (WM_LBUTTONDOWN or WM_RBUTTONDOWN) as the
// pointer would, and waits for a popup menu to open; the menu's window, or nullptr.
HWND open_tray_menu(HWND icon, UINT button);
// The texts of a popup menu's items, read through its window (a menu of this process only: Wine
// keeps menu handles to their own process).
std::vector<std::wstring> menu_texts(HWND menu_window);
// Chooses the item at `index` (from 0) of an open popup menu with the keyboard.
void choose_menu_item(HWND menu_window, int index);

// Saves the whole screen as a PNG file; an error text, or empty on success.
std::string save_screen_png(const std::filesystem::path& file);

// The folder of the running test program (the build folder under Wine).
std::filesystem::path own_folder();

}  // namespace corvane::windows_desktop
