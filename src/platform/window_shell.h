#pragma once
// The window shell: one application per user session (single instance keyed by an identifier), its
// windows hosting a web page served from memory, a tray icon with a menu, and the bridge that
// carries the page's calls to the program. Everything here runs on the shell's main thread, except
// `PageCall::respond`, which may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace corvane::platform {

// An image of 8-bit RGBA pixels, rows from top to bottom, `width * height * 4` bytes.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Reads a PNG file's bytes into RGBA pixels (an image without alpha gets opaque pixels).
Result<RgbaImage> decode_png(std::string_view bytes);

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
};

// One window as the application declares it. Sizes are logical pixels of the inner area.
struct WindowOptions {
  std::string label;
  std::string page;  // the page under the site root, such as "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool decorations = true;
  bool visible = true;
  bool resizable = true;
  Colour background;
};

// A file the shell serves to its web views under the application's own scheme.
struct PageFile {
  std::string content_type;
  std::string bytes;
};

// The reply to one page call: `body` is the JSON text of the value when `ok`, else an error text.
struct PageReply {
  bool ok = true;
  std::string body;
};

// One call of a page through `window.__CORVANE__.invoke(name, args)`.
struct PageCall {
  std::string window_label;  // the window whose page made the call
  std::string page_uri;      // the address that window's web view shows at the time of the call
  std::string name;
  json::Value args;
  // Delivers the reply to the page. Callable once, from any thread: the shell hands the reply to
  // its main thread before it touches the web view.
  std::function<void(PageReply)> respond;
};

// A window made by the shell, addressed by its label. Each operation reports success or an error.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status toggle_maximize() = 0;
  virtual Status set_focus() = 0;
  // Moves the window with the pointer while the primary button is held (frameless windows).
  virtual Status start_dragging() = 0;
  // Asks to close the window the way the system's close button does: the window-event hook sees
  // a close request first and may cancel it.
  virtual Status request_close() = 0;
  virtual bool is_visible() const = 0;
};

enum class WindowEventKind { close_requested, focused, unfocused, moved_or_resized, state_changed, destroyed };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::close_requested;
  // For a close request: keep the window alive (the close does not happen).
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

class App;

struct TrayIconOptions {
  RgbaImage image;
  std::string tooltip;
  std::vector<MenuItem> menu;
  std::function<void(App&, const std::string& item_id)> on_menu_event;
};

// The running application, as the hooks see it.
class App {
 public:
  virtual ~App() = default;
  // The window with this label, or nullptr when there is none (any more).
  virtual Window* window(std::string_view label) = 0;
  // Adds a tray icon, held by the shell until the program ends.
  virtual Status add_tray_icon(TrayIconOptions options) = 0;
  // Opens an address in the user's default application (the opener service).
  virtual Status open_url(const std::string& url) = 0;
  // Ends the event loop; `run_window_shell` then cleans up and returns `code`.
  virtual void exit(int code) = 0;
};

// What the application hands the shell.
struct ShellSettings {
  std::string identifier;  // the single-instance key, such as "com.velmora.corvane"
  std::vector<WindowOptions> windows;
  RgbaImage default_icon;  // every window's icon
  // Where the page comes from: empty to serve `serve_page_file` under the application's own
  // scheme, else the address of a development server.
  std::string dev_server_url;
  // Answers a request for a path under the site root ("/index.html"); nullopt when there is none.
  std::function<std::optional<PageFile>(std::string_view path)> serve_page_file;
  // Whether a web view may show this address (navigation to anything else is refused).
  std::function<bool(std::string_view uri)> is_own_page;
};

struct ShellHooks {
  // In the running instance, once per later launch, with that launch's arguments and folder.
  std::function<void(App&, std::vector<std::string> arguments, std::string working_folder)> on_second_instance;
  // Once, when the event loop is ready and the windows exist (hidden when so configured). An
  // error ends the program with exit code 101.
  std::function<Status(App&)> setup;
  std::function<void(App&, Window&, WindowEvent&)> on_window_event;
  std::function<void(App&, PageCall)> on_page_call;
};

// Runs `body` on a new thread with a stack of `stack_bytes` named `name`, and waits for it to end.
// Fails with the system's error text when the thread cannot be started. `body` must not throw.
Status run_on_new_thread(std::size_t stack_bytes, std::string_view name, const std::function<void()>& body);

// Tells the user that start-up failed: `message` (one line) on stderr and, where a program started
// from the desktop has no terminal to show it (Windows), in a message box as well, which this call
// waits for the user to close.
void report_startup_failure(const std::string& message);

// The address a web view shows for a page under the application's own scheme, such as
// "corvane://app/index.html" for "index.html".
std::string own_page_address(std::string_view page);

// Runs the shell with the process's arguments. When another instance with the same identifier
// runs, hands it `arguments` and the working folder and returns 0 without creating any window.
// Otherwise runs the event loop until `App::exit` and returns its code. A failure to start (no
// display, an error of the setup hook, an instance that holds the identifier but takes no
// hand-over) or of the event loop is told through report_startup_failure and returns 101.
int run_window_shell(ShellSettings settings, ShellHooks hooks, std::vector<std::string> arguments);

}  // namespace corvane::platform
