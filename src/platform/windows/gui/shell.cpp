// The window shell on Windows: a named mutex and a message-only window give the single instance
// (single_instance.cpp), top-level Win32 windows show the page's background and title until a
// page host exists (shell_window.cpp, page_host.h), and the tray icon is Shell_NotifyIconW
// (tray.cpp). Everything runs on the thread that calls run_window_shell, in its message loop.

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "common/os_error.h"
#include "platform/window_shell.h"
#include "platform/windows/gui/image.h"
#include "platform/windows/gui/shell_window.h"
#include "platform/windows/gui/single_instance.h"
#include "platform/windows/gui/tray.h"
#include "platform/windows/gui/win32.h"

namespace corvane::platform {

namespace {

constexpr int kStartupFailure = 101;
// How long a later launch waits for a running instance that is still starting.
constexpr std::chrono::seconds kHandoverPatience(10);
// Failed message retrievals in a row after which the message loop gives up.
constexpr int kMessageFailuresToGiveUp = 1000;
// The executable's icon group, as the resource script names it.
constexpr WORD kAppIconResource = 1;

// The program's name for messages: the base name of its path without ".exe".
std::string program_name(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments.front().empty()) return "corvane";
  std::string name = arguments.front();
  if (auto slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() > 4) {
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (suffix == ".exe") name.resize(name.size() - 4);
  }
  return name.empty() ? "corvane" : name;
}

std::string current_folder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  const DWORD written = GetCurrentDirectoryW(size, folder.data());
  folder.resize(written < size ? written : 0);
  return to_utf8(folder);
}

// The application icon at one of the system's icon sizes: from the executable's icon group when it
// has one (every size drawn, not scaled), else made from the settings' image.
HICON load_app_icon(const RgbaImage& fallback, int size_metric) {
  const int size = GetSystemMetrics(size_metric);
  if (HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON, size, size,
                               LR_DEFAULTCOLOR)) {
    return static_cast<HICON>(icon);
  }
  return win::icon_from_image(fallback);
}

bool is_openable_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

class ShellApp final : public App {
 public:
  ShellApp(ShellSettings settings, ShellHooks hooks) : settings_(std::move(settings)), hooks_(std::move(hooks)) {}

  ~ShellApp() override {
    trays_.clear();
    windows_.clear();
    instance_.reset();
    if (big_icon_ != nullptr) DestroyIcon(big_icon_);
    if (small_icon_ != nullptr) DestroyIcon(small_icon_);
  }

  Window* window(std::string_view label) override {
    for (const auto& each : windows_) {
      if (each->label() == label && each->alive()) return each.get();
    }
    return nullptr;
  }

  Status add_tray_icon(TrayIconOptions options) override {
    auto handler = std::move(options.on_menu_event);
    auto tray = win::TrayIcon::create(options.image, options.tooltip, options.menu, [this, handler](const std::string& id) {
      if (handler && !exiting_) handler(*this, id);
    });
    if (!tray) return make_error(tray.error());
    trays_.push_back(std::move(tray).value());
    return ok_status();
  }

  Status open_url(const std::string& url) override {
    // Only addresses for a browser, a mail program or a phone: never a file or a program.
    const std::wstring wide = to_wide(url);
    if (!is_openable_scheme(url) || wide.find_first_of(L" \t\r\n\"") != std::wstring::npos) {
      return make_error("endereco invalido: " + url);
    }
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return make_error(os_error_text(static_cast<int>(GetLastError())));
    return ok_status();
  }

  void exit(int code) override {
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    PostQuitMessage(0);  // also ends a menu's or a move's own loop
  }

  // The first launch: the instance's window for later launches, the windows (hidden when so
  // configured), then the setup hook.
  Status start(std::unique_ptr<win::SingleInstance> instance) {
    instance_ = std::move(instance);
    if (auto listening = instance_->listen([this](win::Handover handover) { second_instance(std::move(handover)); });
        !listening) {
      return listening;
    }
    big_icon_ = load_app_icon(settings_.default_icon, SM_CXICON);
    small_icon_ = load_app_icon(settings_.default_icon, SM_CXSMICON);
    for (const auto& options : settings_.windows) {
      auto made = win::ShellWindow::create(options, settings_, big_icon_, small_icon_, callbacks_for(options.label),
                                           win::PageHostFactory());
      if (!made) return make_error(made.error());
      windows_.push_back(std::move(made).value());
    }
    if (hooks_.setup) {
      if (auto set_up = hooks_.setup(*this); !set_up) {
        return make_error("setting up the application failed: " + set_up.error());
      }
    }
    return ok_status();
  }

  // Runs the message loop until the WM_QUIT that exit() posts, which a menu's or a move's own loop
  // passes on. A message that cannot be retrieved (a hand-over too large for the system to carry
  // is one) is lost and the loop goes on; when no message can be retrieved any more, the loop
  // fails with the system's text: never taken for a quit.
  Result<int> run() {
    MSG message{};
    int failed_in_a_row = 0;
    for (;;) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) return exit_code_;
      if (got == -1) {
        const DWORD error = GetLastError();
        if (++failed_in_a_row >= kMessageFailuresToGiveUp) {
          return make_error("the event loop failed: " + os_error_text(static_cast<int>(error)));
        }
        continue;
      }
      failed_in_a_row = 0;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

 private:
  void second_instance(win::Handover handover) {
    if (hooks_.on_second_instance && !exiting_) {
      hooks_.on_second_instance(*this, std::move(handover.arguments), std::move(handover.working_folder));
    }
  }

  win::ShellWindowCallbacks callbacks_for(const std::string& label) {
    win::ShellWindowCallbacks callbacks;
    callbacks.on_close_request = [this, label] {
      WindowEvent event{WindowEventKind::close_requested};
      notify(label, event);
      return event.close_prevented;
    };
    callbacks.on_event = [this, label](WindowEventKind kind) {
      WindowEvent event{kind};
      notify(label, event);
    };
    callbacks.on_page_call = [this](PageCall call) {
      if (hooks_.on_page_call) {
        hooks_.on_page_call(*this, std::move(call));
      } else {
        call.respond(PageReply{false, call.name + " not allowed"});
      }
    };
    return callbacks;
  }

  void notify(const std::string& label, WindowEvent& event) {
    if (!hooks_.on_window_event) return;
    for (const auto& each : windows_) {
      if (each->label() == label) hooks_.on_window_event(*this, *each, event);
    }
  }

  ShellSettings settings_;
  ShellHooks hooks_;
  std::unique_ptr<win::SingleInstance> instance_;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  std::vector<std::unique_ptr<win::ShellWindow>> windows_;
  std::vector<std::unique_ptr<win::TrayIcon>> trays_;
  bool exiting_ = false;
  int exit_code_ = 0;
};

// COM on the main thread, single-threaded as the shell's objects and a web view need it.
class ComApartment {
 public:
  ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT hr_;
};

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Names the calling thread for debuggers where the system can (Windows 10 1607 and later).
void name_this_thread(const std::wstring& name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set_description =
      reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description != nullptr) set_description(GetCurrentThread(), name.c_str());
}

}  // namespace

std::string own_page_address(std::string_view page) {
  while (page.starts_with('/')) page.remove_prefix(1);
  return "corvane://app/" + std::string(page);
}

Status run_on_new_thread(std::size_t stack_bytes, std::string_view name, const std::function<void()>& body) {
  struct Job {
    const std::function<void()>* body;
    std::wstring name;
  } job{&body, to_wide(name)};

  // The size is the stack's reservation; pages are committed as the stack grows.
  HANDLE thread = CreateThread(
      nullptr, stack_bytes,
      [](LPVOID data) -> DWORD {
        auto* job = static_cast<Job*>(data);
        name_this_thread(job->name);
        (*job->body)();
        return 0;
      },
      &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return make_error(os_error_text(static_cast<int>(GetLastError())));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return ok_status();
}

void report_startup_failure(const std::string& message) {
  std::cerr << message << std::endl;
  // A program started from the desktop has no console to show stderr: say it in a message box too.
  wchar_t path[MAX_PATH] = L"";
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring title = length > 0 && length < MAX_PATH ? std::wstring(path, length) : L"";
  if (auto slash = title.find_last_of(L"\\/"); slash != std::wstring::npos) title.erase(0, slash + 1);
  if (title.size() > 4 && _wcsicmp(title.c_str() + title.size() - 4, L".exe") == 0) title.resize(title.size() - 4);
  MessageBoxW(nullptr, to_wide(message).c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

int run_window_shell(ShellSettings settings, ShellHooks hooks, std::vector<std::string> arguments) {
  const std::string name = program_name(arguments);
  auto claimed = win::SingleInstance::claim(settings.identifier);
  if (!claimed) {
    report_startup_failure(name + ": running the application failed: " + claimed.error());
    return kStartupFailure;
  }
  if (!claimed.value()) {
    // Another instance runs: it gets this launch's arguments and working folder; no window and no
    // tray icon exist here.
    auto handed = win::hand_over(settings.identifier, win::Handover{std::move(arguments), current_folder()},
                                 kHandoverPatience);
    if (!handed) {
      // The name is held but nobody answers (the instance is shutting down, hangs, or another
      // program holds the name): a program started from the desktop must say so where it is seen.
      report_startup_failure(name + ": running the application failed: " + handed.error());
      return kStartupFailure;
    }
    return 0;
  }

  ComApartment com;
  std::string failure;
  int exit_code = 0;
  {
    ShellApp shell(std::move(settings), std::move(hooks));
    if (auto started = shell.start(std::move(claimed).value()); !started) {
      failure = started.error();
    } else if (auto ran = shell.run(); !ran) {
      failure = ran.error();
    } else {
      exit_code = ran.value();
    }
  }
  // Told once the window and the tray icon are gone; a failed event loop ends like a failed start.
  if (!failure.empty()) {
    report_startup_failure(name + ": " + failure);
    return kStartupFailure;
  }
  return exit_code;
}

}  // namespace corvane::platform
