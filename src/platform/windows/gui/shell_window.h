#pragma once
// A top-level Win32 window of the shell. Without decorations it keeps the system's resizable frame
// (WS_THICKFRAME, so edges resize and the window snaps and maximises like any other) but gives the
// whole window to its client area, and finds the resize edges itself. Sizes are logical pixels
// scaled by the DPI of the window's monitor, kept when the window moves to another monitor. The
// window is painted in its background colour, with its title in the middle while no page host
// covers it. A close request goes to the window-event hook first.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/window_shell.h"
#include "platform/windows/gui/page_host.h"

namespace corvane::platform::win {

struct ShellWindowCallbacks {
  // A close request; returns true when the close is cancelled (the window stays alive).
  std::function<bool()> on_close_request;
  std::function<void(WindowEventKind)> on_event;
  std::function<void(PageCall)> on_page_call;
};

class ShellWindow final : public Window {
 public:
  // Creates the window (hidden unless `options.visible`). `big_icon` and `small_icon` stay owned by
  // the caller and must outlive the window.
  static Result<std::unique_ptr<ShellWindow>> create(const WindowOptions& options, const ShellSettings& settings,
                                                     HICON big_icon, HICON small_icon, ShellWindowCallbacks callbacks,
                                                     const PageHostFactory& make_host);
  ~ShellWindow() override;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  const std::string& label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status unminimize() override;
  Status toggle_maximize() override;
  Status set_focus() override;
  Status start_dragging() override;
  Status request_close() override;
  bool is_visible() const override;

  // False once the window was destroyed (a close that was not cancelled).
  bool alive() const { return hwnd_ != nullptr; }
  HWND handle() const { return hwnd_; }

  // The window's size for `logical` pixels at `dpi` (96 is 100 %).
  static int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }

 private:
  explicit ShellWindow(const WindowOptions& options, ShellWindowCallbacks callbacks);
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  Status dead() const;
  UINT dpi() const;
  // The outer size for an inner (client) size, both physical pixels.
  SIZE outer_size(int inner_width, int inner_height, UINT dpi) const;
  LRESULT hit_test(POINT screen) const;
  void paint();
  void update_font();
  void fit_host();

  std::string label_;
  std::wstring title_;
  WindowOptions options_;
  ShellWindowCallbacks callbacks_;
  HWND hwnd_ = nullptr;
  HBRUSH background_ = nullptr;
  HFONT font_ = nullptr;
  std::unique_ptr<PageHost> host_;
  enum class State { normal, minimized, maximized } state_ = State::normal;
};

}  // namespace corvane::platform::win
