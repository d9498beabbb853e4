#pragma once
// What shows the page inside a window: the system's web view, placed over the window's client
// area. A host loads the window's page from the application's own scheme (or the development
// server), serves the embedded files, refuses navigation away from the application's own pages,
// installs `window.__CORVANE__` before the page's scripts run and hands each of its calls to
// `on_page_call`.
//
// This build has no host: the web view's SDK is not part of it. A window without a host shows its
// background colour and its title, and its top strip moves it as a title bar would.

#include <windows.h>

#include <functional>
#include <memory>

#include "platform/window_shell.h"

namespace corvane::platform::win {

class PageHost {
 public:
  virtual ~PageHost() = default;
  // Fits the page to the window's client area (physical pixels), after any move, resize or change
  // of the monitor's scale.
  virtual void fit(const RECT& client) = 0;
  // Gives the page the keyboard focus (the window was activated).
  virtual void focus() = 0;
};

// Makes the host of one window; nullptr when none can be made. `on_page_call` may be called on the
// main thread only.
using PageHostFactory = std::function<std::unique_ptr<PageHost>(
    HWND window, const WindowOptions& options, const ShellSettings& settings, std::function<void(PageCall)> on_page_call)>;

}  // namespace corvane::platform::win
