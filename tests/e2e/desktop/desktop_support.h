#pragma once
// Helpers for the desktop tests: the program under test as a child process, X11 look-ups through
// xdotool and xprop, the close request a window manager sends, and a StatusNotifierWatcher of the
// tests' own on the session bus that records the tray icons that register with it.

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/poll.h"

namespace corvane::desktop {

using Clock = std::chrono::steady_clock;
inline constexpr auto kPatience = std::chrono::seconds(60);

// Calls `ready` every 100 ms until it returns true or `limit` passes; returns its last answer.
inline bool poll_until(const std::function<bool()>& ready, std::chrono::milliseconds limit = kPatience) {
  return testing::poll_until(ready, limit);
}

// A program started with its own environment additions; its output goes to files. Ended by its
// pid (SIGKILL) when the object goes away while it still runs.
class Program {
 public:
  Program(std::vector<std::string> argv, std::map<std::string, std::optional<std::string>> environment,
          std::filesystem::path output_folder, std::filesystem::path cwd = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit code once the program ends within `limit` (-1 for a death by signal), else nullopt.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = kPatience);
  std::string stdout_text() const;
  std::string stderr_text() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path stdout_path_;
  std::filesystem::path stderr_path_;
};

struct CommandOutput {
  int exit_code = -1;
  std::string out;
};
// Runs a program to its end (stderr discarded) and returns its exit code and standard output.
CommandOutput run_command(const std::vector<std::string>& argv);

// Window ids (decimal text) of top-level windows whose name matches the regular expression.
std::vector<std::string> find_windows(const std::string& name_pattern, bool only_visible);
// The text xprop prints for one property of a window.
std::string window_property(const std::string& window, const std::string& property);
// "WIDTHxHEIGHT" of a window, as xdotool reports its geometry.
std::string window_size(const std::string& window);
// "X,Y" of a window's top-left corner on the screen.
std::string window_position(const std::string& window);
std::string active_window();
// Sends the window the close request a window manager sends for its close button
// (WM_PROTOCOLS / WM_DELETE_WINDOW).
void request_close(const std::string& window);

// A StatusNotifierWatcher on the session bus, served from a thread of its own.
class TrayWatcher {
 public:
  TrayWatcher();
  ~TrayWatcher();
  TrayWatcher(const TrayWatcher&) = delete;
  TrayWatcher& operator=(const TrayWatcher&) = delete;

  bool owns_name() const { return owned_; }
  // The bus names of the items registered so far, in order.
  std::vector<std::string> items();

  // An item's property (org.kde.StatusNotifierItem) as GVariant text, or an error text.
  std::string item_property(const std::string& item, const std::string& property);
  // The item's menu: each entry's dbusmenu id and label, in order.
  std::vector<std::pair<int, std::string>> menu(const std::string& item);
  // Chooses an entry of the item's menu as a tray host does ("clicked").
  bool click(const std::string& item, int entry);

 private:
  GVariant* call(const std::string& destination, const std::string& path, const std::string& interface,
                 const std::string& method, GVariant* parameters, const GVariantType* reply_type);

  GDBusConnection* connection_ = nullptr;  // for the tests' own calls
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  bool owned_ = false;
  std::mutex mutex_;
  std::vector<std::string> items_;
};

}  // namespace corvane::desktop
