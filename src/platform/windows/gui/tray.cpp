#include "platform/windows/gui/tray.h"

#include <shellapi.h>
#include <windowsx.h>

#include <utility>

#include "platform/windows/gui/image.h"
#include "platform/windows/gui/win32.h"

namespace corvane::platform::win {

namespace {

constexpr const wchar_t* kTrayClass = L"corvane.tray";
constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT kIconId = 1;

UINT taskbar_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

}  // namespace

std::wstring tray_tooltip_text(const std::string& tooltip) {
  std::wstring text = to_wide(tooltip);
  constexpr std::size_t kMax = 127;  // szTip holds 128 units with the terminating zero
  if (text.size() > kMax) {
    std::size_t cut = kMax;
    if (IS_HIGH_SURROGATE(text[cut - 1])) --cut;
    text.resize(cut);
  }
  return text;
}

std::wstring menu_text(const MenuItem& item) {
  std::wstring out;
  for (wchar_t c : to_wide(item.text)) {
    if (c == L'&') out += L'&';
    out += c;
  }
  if (item.accelerator && !item.accelerator->empty()) out += L'\t' + to_wide(*item.accelerator);
  return out;
}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const RgbaImage& image, const std::string& tooltip,
                                                   const std::vector<MenuItem>& menu,
                                                   std::function<void(const std::string&)> on_menu_event) {
  static ATOM atom = 0;
  if (atom == 0) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &TrayIcon::procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kTrayClass;
    atom = RegisterClassExW(&wc);
    if (atom == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return last_error("cannot register the tray icon's window class");
    }
  }

  std::unique_ptr<TrayIcon> tray(new TrayIcon());
  tray->on_menu_event_ = std::move(on_menu_event);
  tray->tooltip_ = tray_tooltip_text(tooltip);
  tray->icon_ = icon_from_image(image);
  if (tray->icon_ == nullptr) return make_error("the tray icon's image cannot be made into an icon");

  tray->menu_ = CreatePopupMenu();
  if (tray->menu_ == nullptr) return last_error("cannot create the tray menu");
  for (const auto& item : menu) {
    tray->item_ids_.push_back(item.id);
    const UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
    const std::wstring text = menu_text(item);
    if (!AppendMenuW(tray->menu_, flags, tray->item_ids_.size(), text.c_str())) {
      return last_error("cannot create the tray menu item " + item.id);
    }
  }

  // A hidden top-level window, not a message-only one: the menu needs an owner that can come to
  // the foreground so that it closes when the user clicks elsewhere.
  tray->hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayClass, L"corvane tray", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), tray.get());
  if (tray->hwnd_ == nullptr) return last_error("cannot create the tray icon's window");
  // The taskbar's announcement also reaches a program that runs with more rights than Explorer.
  ChangeWindowMessageFilterEx(tray->hwnd_, taskbar_created_message(), MSGFLT_ALLOW, nullptr);
  tray->add();
  return tray;
}

TrayIcon::~TrayIcon() {
  if (hwnd_ != nullptr) {
    if (shown_) {
      NOTIFYICONDATAW data{};
      data.cbSize = sizeof data;
      data.hWnd = hwnd_;
      data.uID = kIconId;
      Shell_NotifyIconW(NIM_DELETE, &data);
    }
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (menu_ != nullptr) DestroyMenu(menu_);
  if (icon_ != nullptr) DestroyIcon(icon_);
}

void TrayIcon::add() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd_;
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = icon_;
  tooltip_.copy(data.szTip, std::size(data.szTip) - 1);
  // A taskbar that still holds the icon (an announcement without a restart) keeps it, updated.
  shown_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE || Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  if (!shown_) return;  // no taskbar yet: TaskbarCreated brings the icon
  data.uVersion = NOTIFYICON_VERSION_4;
  version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
}

void TrayIcon::open_menu(POINT at) {
  // The owner must be the foreground window, or the menu stays open when the user clicks away.
  SetForegroundWindow(hwnd_);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  TrackPopupMenuEx(menu_, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, hwnd_, nullptr);
  PostMessageW(hwnd_, WM_NULL, 0, 0);
}

LRESULT CALLBACK TrayIcon::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TrayIcon*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

LRESULT TrayIcon::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == taskbar_created_message() && message != 0) {
    add();
    return 0;
  }
  switch (message) {
    case kIconMessage: {
      // Version 4: the event in the low word, the pointer's position in wparam. Older taskbars:
      // the event alone, and the position is where the pointer is.
      const UINT event = version4_ ? LOWORD(lparam) : static_cast<UINT>(lparam);
      POINT at{};
      if (version4_) {
        at = POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
      } else {
        GetCursorPos(&at);
      }
      const bool click = version4_ ? (event == NIN_SELECT || event == NIN_KEYSELECT || event == WM_CONTEXTMENU)
                                   : (event == WM_LBUTTONUP || event == WM_RBUTTONUP);
      if (click) open_menu(at);
      return 0;
    }
    case WM_COMMAND: {
      const auto command = static_cast<std::size_t>(LOWORD(wparam));
      if (HIWORD(wparam) == 0 && command >= 1 && command <= item_ids_.size() && on_menu_event_) {
        on_menu_event_(item_ids_[command - 1]);
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace corvane::platform::win
