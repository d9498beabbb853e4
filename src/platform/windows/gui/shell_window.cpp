/*
 * Manages a top-level Win32 window that shows either a page host or, without one, its title over a
 * background colour. create registers the class once and makes the window with this object as its
 * creation parameter; procedure then binds the two on WM_NCCREATE through GWLP_USERDATA, so
 * handle() gets every later message. create then resizes the window at the DPI of the monitor it
 * landed on, makes the font and the host, and shows it last. Without decorations, handle() removes
 * the non-client area and hit_test() finds the caption and resize edges itself. WM_NCDESTROY
 * clears hwnd_, after which each public action returns dead()'s error.
 */
#include "platform/windows/gui/shell_window.h"

#include <windowsx.h>

#include <utility>

#include "platform/windows/gui/win32.h"

namespace corvane::platform::win {

namespace {

constexpr const wchar_t* kWindowClass = L"corvane.window";
// Without a page host, this top strip (logical pixels) moves the window, as the page's own title
// bar does once a page is shown.
constexpr int kCaptionHeight = 40;
constexpr COLORREF kTitleColour = RGB(0xc9, 0xd1, 0xd9);

// Decorations do not change the style: with decorations off, handle() drops the frame in
// WM_NCCALCSIZE instead. Only resizable adds the resize frame and maximise box, which
// toggle_maximize and hit_test also check.
DWORD style_for(const WindowOptions& options) {
  // WS_CAPTION stays even without decorations: the system then treats the window as a normal
  // application window (snap, minimise and restore animations, the taskbar's menu).
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  if (options.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  return style;
}

constexpr DWORD kExStyle = WS_EX_APPWINDOW;

// Registers once per process, with atom caching the success. A class already registered under this
// name is accepted, though atom then stays 0 and the next call asks again. No background brush is
// set: each window has its own colour, which WM_ERASEBKGND and paint() fill in.
Status register_class(WNDPROC procedure) {
  static ATOM atom = 0;
  if (atom != 0) return ok_status();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  atom = RegisterClassExW(&wc);
  if (atom == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return last_error("cannot register the window class");
  return ok_status();
}

// Resize-strip thickness for hit_test: the sizing frame plus the padded border at this DPI, with
// SM_CXPADDEDBORDER serving both axes.
int frame_x(UINT dpi) { return GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi); }
int frame_y(UINT dpi) { return GetSystemMetricsForDpi(SM_CYFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi); }

}  // namespace

// Only stores the options and makes the brush; hwnd_ stays null until procedure sees WM_NCCREATE.
// A failed brush leaves background_ null, which create reports.
ShellWindow::ShellWindow(const WindowOptions& options, ShellWindowCallbacks callbacks)
    : label_(options.label), title_(to_wide(options.title)), options_(options), callbacks_(std::move(callbacks)) {
  const auto& bg = options.background;
  background_ = CreateSolidBrush(RGB(bg.red, bg.green, bg.blue));
}

// The steps run in this order for a reason: the window must exist before its real DPI is known,
// the size must be right before the host is fitted, and showing comes last so the first visible
// frame already has its size, font and host. On an error after construction, the returned error
// drops `window`, whose destructor destroys any HWND already made.
Result<std::unique_ptr<ShellWindow>> ShellWindow::create(const WindowOptions& options, const ShellSettings& settings,
                                                          HICON big_icon, HICON small_icon,
                                                          ShellWindowCallbacks callbacks,
                                                          const PageHostFactory& make_host) {
  if (auto registered = register_class(&ShellWindow::procedure); !registered) return make_error(registered.error());
  std::unique_ptr<ShellWindow> window(new ShellWindow(options, std::move(callbacks)));
  if (window->background_ == nullptr) return last_error("cannot make the window's background brush");

  // Created at the primary monitor's scale; corrected below once the system has placed it.
  UINT dpi = GetDpiForSystem();
  // Example: 800 by 600 logical at 144 DPI asks for a 1200 by 900 client area; outer_size adds the
  // frame only when decorated.
  SIZE size = window->outer_size(scaled(options.width, dpi), scaled(options.height, dpi), dpi);
  HWND hwnd = CreateWindowExW(kExStyle, kWindowClass, window->title_.c_str(), style_for(options), CW_USEDEFAULT,
                              CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, GetModuleHandleW(nullptr),
                              window.get());
  if (hwnd == nullptr) return last_error("cannot create the window " + options.label);

  // The frame change makes the system ask again for the client area (none of it is frame now).
  const UINT placed_dpi = window->dpi();
  // dpi() now reads the window's own monitor through hwnd_, which procedure set during
  // CreateWindowExW. Example: with a 96-DPI primary and the window placed at 120 DPI, 800 logical
  // becomes 1000 pixels.
  size = window->outer_size(scaled(options.width, placed_dpi), scaled(options.height, placed_dpi), placed_dpi);
  SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  window->update_font();
  if (big_icon != nullptr) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon));
  if (small_icon != nullptr) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
  // An empty factory leaves host_ null, so the window shows its title and hit_test offers the top
  // strip as its caption.
  if (make_host) {
    window->host_ = make_host(hwnd, options, settings, window->callbacks_.on_page_call);
    // Sizes the host to the client area now; later sizes reach it through WM_SIZE.
    window->fit_host();
  }
  if (options.visible) ShowWindow(hwnd, SW_SHOW);
  return window;
}

// Clearing GWLP_USERDATA before DestroyWindow sends the window's last messages to DefWindowProcW,
// so handle() does not run for them, and no destroyed event or other callback reaches an object
// being torn down. The host goes before the window it was made on.
ShellWindow::~ShellWindow() {
  callbacks_ = {};
  host_.reset();
  if (hwnd_ != nullptr) {
    HWND hwnd = hwnd_;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // no callbacks while it goes
    hwnd_ = nullptr;
    DestroyWindow(hwnd);
  }
  // The GDI objects are freed only after the window that paints with them is gone.
  if (font_ != nullptr) DeleteObject(font_);
  if (background_ != nullptr) DeleteObject(background_);
}

Status ShellWindow::dead() const { return make_error("the window " + label_ + " no longer exists"); }

// Falls back to the system DPI before the window exists, and to 96 if the system answers 0, so
// scaled() never multiplies by 0.
UINT ShellWindow::dpi() const {
  UINT value = hwnd_ != nullptr ? GetDpiForWindow(hwnd_) : GetDpiForSystem();
  return value != 0 ? value : USER_DEFAULT_SCREEN_DPI;
}

// A frameless window's client area is its whole rectangle (see WM_NCCALCSIZE), so the inner size
// comes back unchanged; a decorated one grows by its frame and caption at `dpi`.
SIZE ShellWindow::outer_size(int inner_width, int inner_height, UINT dpi) const {
  RECT rect{0, 0, inner_width, inner_height};
  if (options_.decorations) AdjustWindowRectExForDpi(&rect, style_for(options_), FALSE, kExStyle, dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

Status ShellWindow::show() {
  if (!alive()) return dead();
  ShowWindow(hwnd_, SW_SHOW);
  return ok_status();
}

Status ShellWindow::hide() {
  if (!alive()) return dead();
  ShowWindow(hwnd_, SW_HIDE);
  return ok_status();
}

Status ShellWindow::minimize() {
  if (!alive()) return dead();
  ShowWindow(hwnd_, SW_MINIMIZE);
  return ok_status();
}

// A window that is not minimised is left alone, and that still counts as success.
Status ShellWindow::unminimize() {
  if (!alive()) return dead();
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  return ok_status();
}

Status ShellWindow::toggle_maximize() {
  if (!alive()) return dead();
  if (!options_.resizable) return make_error("the window " + label_ + " is not resizable");
  ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
  return ok_status();
}

Status ShellWindow::set_focus() {
  if (!alive()) return dead();
  // A hidden window is refused rather than shown; show() must come first.
  if (!IsWindowVisible(hwnd_)) return make_error("the window " + label_ + " is hidden");
  // Allowed while this process has the user's last input (a tray click) or was allowed by the
  // process that had it (a later launch, see single_instance.cpp).
  if (!SetForegroundWindow(hwnd_)) return make_error("the system kept the window " + label_ + " in the background");
  return ok_status();
}

// Acts only while the primary button is still held, as during a press on the page, and then hands
// the window to the system's title-bar move loop.
Status ShellWindow::start_dragging() {
  if (!alive()) return dead();
  // With swapped buttons, the physical right button is the primary one, so that is the one tested.
  const int primary = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  // The button was already released: a move would start without a button to end it.
  if ((GetAsyncKeyState(primary) & 0x8000) == 0) return ok_status();
  // Screen coordinates may be negative on monitors left of or above the primary; the SHORT casts
  // keep their sign in the packed LPARAM.
  POINT cursor{};
  GetCursorPos(&cursor);
  // Any capture, such as the page's from the press, is released so the move loop can take the
  // pointer.
  ReleaseCapture();
  // The system's own move loop, as a press on a title bar starts it (snapping included).
  if (!PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(static_cast<SHORT>(cursor.x), static_cast<SHORT>(cursor.y)))) {
    return last_error("cannot start moving the window " + label_);
  }
  return ok_status();
}

Status ShellWindow::request_close() {
  if (!alive()) return dead();
  // The same message as the system's close button and Alt+F4, handled after this call returns.
  if (!PostMessageW(hwnd_, WM_CLOSE, 0, 0)) return last_error("cannot ask the window " + label_ + " to close");
  return ok_status();
}

bool ShellWindow::is_visible() const { return alive() && IsWindowVisible(hwnd_) != FALSE; }

// Takes the system's message font at this window's DPI and makes it a third larger (an lfHeight of
// -12 becomes -16), falling back to a 16-logical-pixel font. The old font is deleted only once a
// new one exists, so font_ is never left null after it has had a font.
void ShellWindow::update_font() {
  const UINT d = dpi();
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  HFONT font = nullptr;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, d)) {
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, 4, 3);
    font = CreateFontIndirectW(&metrics.lfMessageFont);
  }
  if (font == nullptr) {
    font = CreateFontW(-scaled(16, d), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
  }
  if (font == nullptr) return;
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;
}

// Does nothing without a host or after destruction, so WM_SIZE can call it at any time.
void ShellWindow::fit_host() {
  if (!host_ || hwnd_ == nullptr) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  host_->fit(client);
}

// Fills the invalid part first. The title is drawn only while no host covers the client area,
// centred on one line and cut with an ellipsis when it is too wide.
void ShellWindow::paint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd_, &ps);
  FillRect(dc, &ps.rcPaint, background_);
  if (!host_ && !title_.empty()) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    // The previous font is kept and put back, so the DC leaves as BeginPaint gave it.
    HGDIOBJ old = font_ != nullptr ? SelectObject(dc, font_) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kTitleColour);
    DrawTextW(dc, title_.c_str(), static_cast<int>(title_.size()), &client,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (old != nullptr) SelectObject(dc, old);
  }
  EndPaint(hwnd_, &ps);
}

// Takes screen coordinates. Corners are tested before edges, so a point in both a top and a left
// strip resizes diagonally, and a maximised or fixed-size window has no resize strips. Example at
// 144 DPI without a host: a point outside the resize strips and less than 60 pixels below the
// window's top lies in the caption and moves the window.
LRESULT ShellWindow::hit_test(POINT screen) const {
  RECT window{};
  GetWindowRect(hwnd_, &window);
  const UINT d = dpi();
  if (options_.resizable && !IsZoomed(hwnd_)) {
    const int fx = frame_x(d);
    const int fy = frame_y(d);
    const bool left = screen.x < window.left + fx;
    const bool right = screen.x >= window.right - fx;
    const bool top = screen.y < window.top + fy;
    const bool bottom = screen.y >= window.bottom - fy;
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
  }
  if (!host_ && screen.y < window.top + scaled(kCaptionHeight, d)) return HTCAPTION;
  return HTCLIENT;
}

// Binds the HWND to the ShellWindow passed as CreateWindowExW's creation parameter when
// WM_NCCREATE arrives. Messages that come before that, or after the destructor or WM_NCDESTROY has
// cleared GWLP_USERDATA, go straight to DefWindowProcW.
LRESULT CALLBACK ShellWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<ShellWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Frame and caption of a decorated window follow the monitor's scale.
    if (self->options_.decorations) EnableNonClientDpiScaling(hwnd);
  }
  auto* self = reinterpret_cast<ShellWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

LRESULT ShellWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  const bool frameless = !options_.decorations;
  switch (message) {
    case WM_NCCALCSIZE:
      if (frameless && wparam == TRUE) {
        // The whole window is client area. Maximised, the system lets the frame hang over the
        // monitor's edges: keep the client area to the monitor's work area.
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        if (IsZoomed(hwnd_)) {
          MONITORINFO monitor{};
          monitor.cbSize = sizeof monitor;
          if (GetMonitorInfoW(MonitorFromRect(&params->rgrc[0], MONITOR_DEFAULTTONEAREST), &monitor)) {
            // If GetMonitorInfoW fails, the client area is left as proposed.
            IntersectRect(&params->rgrc[0], &params->rgrc[0], &monitor.rcWork);
          }
        }
        return 0;
      }
      break;
    case WM_NCHITTEST:
      // lparam holds signed screen coordinates; GET_X_LPARAM and GET_Y_LPARAM keep negative values
      // on monitors left of or above the primary.
      if (frameless) return hit_test(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      break;
    case WM_NCACTIVATE:
      // Nothing of a frame to repaint; -1 keeps the system from drawing a caption over the page.
      if (frameless) return DefWindowProcW(hwnd_, message, wparam, -1);
      break;
    // Runs on each resize. Recomputing at the current DPI keeps the minimum in logical pixels
    // across monitors, so a min_width of 400 at 120 DPI gives a 500-pixel client area plus any
    // frame. A minimum of 0 or less leaves the system's own minimum for that axis.
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT d = dpi();
      const SIZE min = outer_size(scaled(options_.min_width, d), scaled(options_.min_height, d), d);
      if (options_.min_width > 0) info->ptMinTrackSize.x = min.cx;
      if (options_.min_height > 0) info->ptMinTrackSize.y = min.cy;
      return 0;
    }
    case WM_DPICHANGED: {
      // The suggested rectangle keeps the logical size at the new monitor's scale.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      // The resize above reaches WM_SIZE and so refits the host; the title font and a full repaint
      // follow the new scale.
      update_font();
      InvalidateRect(hwnd_, nullptr, TRUE);
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(hwnd_, &client);
      // Returning nonzero tells the system the background is erased; the whole client area gets
      // the window's colour because the class has no brush.
      FillRect(reinterpret_cast<HDC>(wparam), &client, background_);
      return 1;
    }
    case WM_PAINT:
      paint();
      return 0;
    case WM_CLOSE: {
      // Without a hook, or when the hook returns false, the window is destroyed. The ShellWindow
      // object remains, and alive() turns false at WM_NCDESTROY.
      const bool cancelled = callbacks_.on_close_request && callbacks_.on_close_request();
      if (!cancelled) DestroyWindow(hwnd_);
      return 0;
    }
    case WM_ACTIVATE:
      // Keyboard focus goes to the page each time the window becomes active, and the message still
      // falls through to DefWindowProcW.
      if (LOWORD(wparam) != WA_INACTIVE && host_) host_->focus();
      if (callbacks_.on_event) {
        callbacks_.on_event(LOWORD(wparam) == WA_INACTIVE ? WindowEventKind::unfocused : WindowEventKind::focused);
      }
      break;
    case WM_SIZE: {
      // Example: maximising a normal window reports state_changed once, and dragging an edge
      // afterwards reports moved_or_resized. Every wparam other than minimised or maximised counts
      // as normal.
      const State state = wparam == SIZE_MINIMIZED ? State::minimized
                          : wparam == SIZE_MAXIMIZED ? State::maximized
                                                     : State::normal;
      const bool changed = state != state_;
      state_ = state;
      fit_host();
      if (callbacks_.on_event) {
        callbacks_.on_event(changed ? WindowEventKind::state_changed : WindowEventKind::moved_or_resized);
      }
      return 0;
    }
    case WM_MOVE:
      if (callbacks_.on_event) callbacks_.on_event(WindowEventKind::moved_or_resized);
      return 0;
    case WM_DESTROY:
      // The host is released here, while the HWND it was made on still exists.
      host_.reset();
      break;
    case WM_NCDESTROY: {
      // From here on every message goes to DefWindowProcW. hwnd_ is cleared only after the default
      // handling, which still uses it, so alive() is already false when the destroyed event runs.
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      const LRESULT result = DefWindowProcW(hwnd_, message, wparam, lparam);
      hwnd_ = nullptr;
      if (callbacks_.on_event) callbacks_.on_event(WindowEventKind::destroyed);
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace corvane::platform::win
