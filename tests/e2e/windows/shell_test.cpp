// The Win32 window shell in this process: the context thread's stack, start-up failures shown in
// a message box, the window's operations and events, the exit code, the hand-over between
// instances, and the text rules of the tray and the hand-over.

#include <windows.h>
#include <shellapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_shell.h"
#include "platform/windows/gui/single_instance.h"
#include "platform/windows/gui/tray.h"
#include "windows_support.h"

namespace corvane::windows_desktop {
namespace {

using ::testing::HasSubstr;
using platform::WindowEventKind;

// Each pixel takes four bytes in R, G, B, A order, and alpha 255 makes the whole 32x32 image
// opaque.
platform::RgbaImage opaque_icon() {
  platform::RgbaImage image{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = 61;
    image.pixels[i + 1] = 219;
    image.pixels[i + 2] = 176;
    image.pixels[i + 3] = 255;
  }
  return image;
}

// Windows start hidden so nothing flashes on screen. The title's UTF-8 dash must match the wide
// dash that the window test passes to FindWindowW.
platform::WindowOptions window_options(std::string label, bool decorations, bool resizable) {
  return platform::WindowOptions{
      .label = std::move(label),
      .page = "index.html",
      .title = "shell test \xe2\x80\x94 " + std::string(decorations ? "decorated" : "frameless"),
      .width = 800,
      .height = 500,
      .min_width = 640,
      .min_height = 400,
      .decorations = decorations,
      .visible = false,
      .resizable = resizable,
      .background = {7, 8, 10, 255},
  };
}

// Every test shell gets the opaque image as its default icon, and the window test's WM_GETICON
// check relies on this.
platform::ShellSettings settings_with(std::string identifier, std::vector<platform::WindowOptions> windows) {
  platform::ShellSettings settings;
  settings.identifier = std::move(identifier);
  settings.windows = std::move(windows);
  settings.default_icon = opaque_icon();
  return settings;
}

// The message box this process shows next: its text, after which it is closed with OK.
class MessageBoxReader {
 public:
  // The watcher thread starts at construction because the code under test shows a modal box that
  // blocks its caller until the box is dismissed.
  MessageBoxReader() {
    thread_ = std::thread([this] {
      HWND box = nullptr;
      // This polls for a window of this process with the standard dialog class. If none appears in
      // time, text_ stays empty and windows_left_ stays -1.
      poll_until([&] {
        for (HWND window : windows_of(GetCurrentProcessId(), true)) {
          if (class_name(window) == L"#32770") box = window;
        }
        return box != nullptr;
      });
      if (box == nullptr) return;
      wchar_t text[1024] = L"";
      GetDlgItemTextW(box, 0xFFFF, text, 1024);  // the message's static control
      text_ = text;
      // Windows and tray icons are counted while the box is still open, so any that the shell
      // removes only after the box closes are counted as left.
      windows_left_ = 0;
      for (HWND window : windows_of(GetCurrentProcessId(), false)) {
        const std::wstring name = class_name(window);
        if (name == L"corvane.window" || name == L"corvane.tray") ++windows_left_;
      }
      tray_icons_ = tray_icons().size();
      // The message is posted rather than sent, so the box's own thread handles it; the dismissal
      // lets the blocked call return.
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
  }
  // Joining in the destructor keeps the thread from outliving the fields it writes. Each accessor
  // also joins first, so it reads only after the writes are finished.
  ~MessageBoxReader() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::wstring text() {
    join();
    return text_;
  }
  int windows_left() {
    join();
    return windows_left_;
  }
  std::size_t tray_icons_seen() {
    join();
    return tray_icons_;
  }

 private:
  std::thread thread_;
  std::wstring text_;
  // -1 means no box was found, as distinct from 0 windows left.
  int windows_left_ = -1;
  std::size_t tray_icons_ = 0;
};

TEST(WindowsShell, RunsTheContextBodyOnANamedThreadWithAnEightMebibyteStack) {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  DWORD thread = 0;
  std::wstring name;
  const auto ran = platform::run_on_new_thread(8 * 1024 * 1024, "app-context", [&] {
    GetCurrentThreadStackLimits(&low, &high);
    thread = GetCurrentThreadId();
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // GetThreadDescription is resolved at run time because kernel32 may not export it. If it is
    // absent, name stays empty and the name check fails.
    auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR description = nullptr;
    if (get != nullptr && SUCCEEDED(get(GetCurrentThread(), &description)) && description != nullptr) {
      name = description;
      // The description buffer is allocated by the system and is released with LocalFree.
      LocalFree(description);
    }
  });
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_NE(thread, GetCurrentThreadId());
  // The reserved stack must be at least the 8 MiB asked for, but under 9 MiB. Rounding up is
  // allowed; a different size is not.
  EXPECT_GE(high - low, 8u * 1024 * 1024);
  EXPECT_LT(high - low, 9u * 1024 * 1024);
  EXPECT_EQ(name, L"app-context");
}

TEST(WindowsShell, AStartUpFailureGoesToStderrAndAMessageBox) {
  MessageBoxReader box;
  ::testing::internal::CaptureStderr();
  platform::report_startup_failure("corvane: unable to create thread with 8MiB stack: \xc3\xa7 (os error 8)");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The box must show the UTF-8 bytes as the matching single UTF-16 unit. Stderr gets the original
  // bytes plus a newline.
  EXPECT_EQ(box.text(), L"corvane: unable to create thread with 8MiB stack: \u00e7 (os error 8)");
  EXPECT_EQ(err, "corvane: unable to create thread with 8MiB stack: \xc3\xa7 (os error 8)\n");
}

TEST(WindowsShell, ASetupErrorEndsWith101AfterTheWindowAndTrayIconAreGone) {
  // Icons are counted beforehand, so icons belonging to other programs do not affect the result.
  const std::size_t icons_before = tray_icons().size();
  platform::ShellHooks hooks;
  hooks.setup = [](platform::App& app) -> Status {
    // The tray icon is added before the error is returned, so the test can see that failure
    // cleanup removes it.
    auto added = app.add_tray_icon(platform::TrayIconOptions{opaque_icon(), "tooltip", {}, nullptr});
    if (!added) return added;
    return make_error("the menu could not be made");
  };
  MessageBoxReader box;
  ::testing::internal::CaptureStderr();
  const int code = platform::run_window_shell(settings_with("com.velmora.corvane.setup-test", {window_options("main", false, true)}),
                                              std::move(hooks), {"C:\\apps\\corvane.exe"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(box.text(), L"corvane: setting up the application failed: the menu could not be made");
  EXPECT_EQ(err, "corvane: setting up the application failed: the menu could not be made\n");
  // This is checked while the box was open: the window and the tray window must already be gone by
  // the time the error is shown.
  EXPECT_EQ(box.windows_left(), 0);
  EXPECT_EQ(box.tray_icons_seen(), icons_before);
}

TEST(WindowsShell, WindowOperationsEventsAndTheExitCode) {
  std::vector<WindowEventKind> events;
  // Failures are collected rather than asserted, because ASSERT_* cannot be used inside lambdas
  // that return Status or nothing, and an early return would leave the shell running. They are
  // checked after the loop ends.
  std::vector<std::string> checks;  // failures seen inside the loop
  auto check = [&checks](bool ok, const std::string& what) {
    if (!ok) checks.push_back(what);
  };

  platform::ShellHooks hooks;
  hooks.setup = [&](platform::App& app) -> Status {
    platform::Window* frameless = app.window("frameless");
    platform::Window* fixed = app.window("fixed");
    check(frameless != nullptr && fixed != nullptr && app.window("other") == nullptr, "window look-up");
    if (frameless == nullptr || fixed == nullptr) return make_error("no windows");
    HWND f = FindWindowW(L"corvane.window", L"shell test \u2014 frameless");
    HWND d = FindWindowW(L"corvane.window", L"shell test \u2014 decorated");
    check(f != nullptr && d != nullptr, "windows by title");
    // Worked example at 144 dpi: the 800x500 logical size becomes MulDiv(800, 144, 96) = 1200 by
    // 750 pixels.
    const UINT dpi = GetDpiForWindow(f);
    // Created hidden; the inner size is the logical size at the monitor's scale.
    check(!frameless->is_visible() && !IsWindowVisible(f), "created hidden");
    check(client_size(f).cx == MulDiv(800, dpi, 96) && client_size(f).cy == MulDiv(500, dpi, 96), "frameless size");
    // In a frameless window the outer rectangle equals the client area: there is no border or
    // caption.
    check(outer_size(f).cx == client_size(f).cx && outer_size(f).cy == client_size(f).cy, "frameless has no frame");
    check(client_size(d).cx == MulDiv(800, dpi, 96) && outer_size(d).cx > client_size(d).cx, "decorated frame");
    check((GetWindowLongW(f, GWL_STYLE) & WS_THICKFRAME) != 0, "frameless keeps the resizable frame");
    // d is the "fixed" window, because only it was created with decorations, so it must lack both
    // the thick frame and the maximise box.
    check((GetWindowLongW(d, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX)) == 0, "fixed is not resizable");
    check(!fixed->toggle_maximize().ok(), "a fixed window does not maximise");
    check(SendMessageW(f, WM_GETICON, ICON_BIG, 0) != 0 && SendMessageW(f, WM_GETICON, ICON_SMALL, 0) != 0,
          "the window has the application icon");

    check(frameless->show().ok() && IsWindowVisible(f), "show");
    check(frameless->minimize().ok() && IsIconic(f), "minimize");
    check(frameless->unminimize().ok() && !IsIconic(f), "unminimize");
    check(frameless->toggle_maximize().ok() && IsZoomed(f), "maximize");
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(f, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT client{};
    GetClientRect(f, &client);
    // The client rectangle starts at 0, so comparing it against the work area's width and height
    // shows that the maximised frameless window does not cover the taskbar.
    check(client.right <= monitor.rcWork.right - monitor.rcWork.left &&
              client.bottom <= monitor.rcWork.bottom - monitor.rcWork.top,
          "maximised within the work area");
    check(frameless->toggle_maximize().ok() && !IsZoomed(f), "restore");
    // Without the primary button held there is nothing to drag.
    check(frameless->start_dragging().ok(), "start_dragging with the button up");
    // A close request goes through the window-event hook, which here lets it happen.
    check(frameless->request_close().ok(), "request_close");
    return ok_status();
  };
  hooks.on_window_event = [&](platform::App& app, platform::Window& window, platform::WindowEvent& event) {
    // Only the frameless window's events are recorded; the fixed window is still open when exit
    // ends the loop.
    if (window.label() != "frameless") return;
    events.push_back(event.kind);
    if (event.kind == WindowEventKind::destroyed) {
      check(app.window("frameless") == nullptr, "a destroyed window is not found");
      check(!window.show().ok(), "a destroyed window reports an error");
      app.exit(7);
      app.exit(9);  // the first exit counts
    }
  };

  const int code = platform::run_window_shell(
      settings_with("com.velmora.corvane.window-test",
                    {window_options("frameless", false, true), window_options("fixed", true, false)}),
      std::move(hooks), {"shell_test.exe"});
  EXPECT_EQ(code, 7);
  EXPECT_THAT(checks, ::testing::IsEmpty());
  // Gives the index of a kind's first occurrence, or events.size() if it never occurred, so
  // EXPECT_LT against the size means it happened.
  auto at = [&events](WindowEventKind kind) {
    return std::find(events.begin(), events.end(), kind) - events.begin();
  };
  EXPECT_LT(at(WindowEventKind::state_changed), static_cast<long long>(events.size()));
  EXPECT_LT(at(WindowEventKind::close_requested), at(WindowEventKind::destroyed));
  EXPECT_EQ(events.back(), WindowEventKind::destroyed);
  // After the run, either the process has no top-level windows left or none of them belongs to the
  // shell's window class.
  EXPECT_TRUE(windows_of(GetCurrentProcessId(), false).empty() ||
              FindWindowW(L"corvane.window", nullptr) == nullptr);
}

TEST(WindowsShell, ALaterLaunchHandsOverItsArgumentsAndFolderAndTheInstanceIsFreedAtExit) {
  const std::string identifier = "com.velmora.corvane.handover-test";
  std::vector<std::vector<std::string>> received_arguments;
  std::vector<std::string> received_folders;
  std::thread later;
  // This starts as true, so a setup that never runs leaves the test failing.
  std::atomic<bool> claimed_while_running{true};
  std::string hand_over_error;

  platform::ShellHooks hooks;
  hooks.setup = [&](platform::App&) -> Status {
    // The shell already holds the identifier, so a second claim must fail or return null.
    auto second = platform::win::SingleInstance::claim(identifier);
    claimed_while_running = !second.ok() || second.value() != nullptr;
    // hand_over waits for the running instance to answer, so it runs on its own thread while setup
    // returns and the shell's loop processes the messages. Two hand-overs are sent, and the shell
    // exits on the second.
    later = std::thread([&] {
      for (int i = 0; i < 2; ++i) {
        auto handed = platform::win::hand_over(
            identifier, {{"C:\\apps\\corvane.exe", "--background", "\xc3\xa7\xe2\x80\x94", ""}, "C:\\Users\\ana"},
            std::chrono::seconds(10));
        // The later thread writes this and the test reads it only after join. If several calls
        // fail, the last error wins.
        if (!handed) hand_over_error = handed.error();
      }
    });
    return ok_status();
  };
  hooks.on_second_instance = [&](platform::App& app, std::vector<std::string> arguments, std::string folder) {
    received_arguments.push_back(std::move(arguments));
    received_folders.push_back(std::move(folder));
    // Exiting only after the second hand-over makes sure both were delivered in order.
    if (received_arguments.size() == 2) app.exit(0);
  };

  const int code = platform::run_window_shell(settings_with(identifier, {}), std::move(hooks), {"shell_test.exe"});
  later.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(hand_over_error, "");
  EXPECT_FALSE(claimed_while_running);
  ASSERT_EQ(received_arguments.size(), 2u);
  EXPECT_EQ(received_arguments[0],
            (std::vector<std::string>{"C:\\apps\\corvane.exe", "--background", "\xc3\xa7\xe2\x80\x94", ""}));
  EXPECT_EQ(received_folders[1], "C:\\Users\\ana");

  // Ended: the instance is free again, and nobody answers a hand-over.
  auto again = platform::win::SingleInstance::claim(identifier);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_NE(again.value(), nullptr);
  // Releasing the claim leaves no window to answer, so the following hand_over must fail within
  // its short timeout.
  again.value().reset();
  auto unanswered = platform::win::hand_over(identifier, {{"x"}, "C:\\"}, std::chrono::milliseconds(200));
  EXPECT_FALSE(unanswered.ok());
}

// The running instance's window is message-only as it asks, but the system may make it an ordinary
// top-level window instead (Wine has, now and then): a later launch finds it either way.
TEST(WindowsShell, ALaterLaunchFindsTheInstanceWindowMessageOnlyOrTopLevel) {
  for (const bool top_level : {false, true}) {
    const std::string identifier = std::string("com.velmora.corvane.placement-") + (top_level ? "top" : "message");
    auto claimed = platform::win::SingleInstance::claim(identifier);
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    ASSERT_NE(claimed.value(), nullptr);
    std::vector<platform::win::Handover> received;
    ASSERT_TRUE(claimed.value()->listen([&](platform::win::Handover handover) { received.push_back(handover); }).ok());

    const std::wstring name(identifier.begin(), identifier.end());
    // Searching under HWND_MESSAGE finds only message-only windows. The title is the identifier
    // widened byte by byte, which works because the identifier is ASCII.
    HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"corvane.instance", name.c_str());
    ASSERT_NE(window, nullptr);
    if (top_level) {
      // Reparenting to the desktop turns the window into a top-level one. The asserts confirm it
      // is no longer in the message-only list.
      SetParent(window, nullptr);
      ASSERT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow());
      ASSERT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"corvane.instance", name.c_str()), nullptr);
    }

    Status handed = ok_status();
    std::atomic<bool> done{false};
    // hand_over runs on another thread because this thread must pump the instance window's
    // messages; otherwise it would wait for an answer that never comes.
    std::thread later([&] {
      handed = platform::win::hand_over(identifier, {{"corvane.exe", "--background"}, "C:\\Users\\ana"},
                                        std::chrono::seconds(10));
      done = true;
    });
    // This thread runs the instance's messages until the hand-over has come, or the later launch
    // has given up.
    for (bool last_round = false; received.empty() && !last_round;) {
      last_round = done;  // what the hand-over posted is run in the round after it ended
      MSG message{};
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      // Waits up to 50 ms for new input, so the loop does not spin.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    later.join();
    EXPECT_TRUE(handed.ok()) << (top_level ? "top-level: " : "message-only: ") << handed.error();
    ASSERT_EQ(received.size(), 1u) << (top_level ? "top-level" : "message-only");
    EXPECT_EQ(received[0].arguments, (std::vector<std::string>{"corvane.exe", "--background"}));
    EXPECT_EQ(received[0].working_folder, "C:\\Users\\ana");
  }
}

TEST(WindowsShell, TheTrayIconOpensItsMenuOnAClickComesBackWithTheTaskbarAndReportsTheChosenItem) {
  // The snapshot lets tray_icon_added_since pick out the new icon among any icons already present.
  const std::vector<HWND> before = tray_icons();
  const std::size_t icons_before = before.size();
  std::vector<std::string> chosen;
  std::vector<std::wstring> texts;
  std::vector<std::string> checks;
  std::thread user;
  // The user thread needs this thread's id to post WM_QUIT to the shell's loop.
  const DWORD shell_thread = GetCurrentThreadId();

  platform::ShellHooks hooks;
  hooks.setup = [&](platform::App& app) -> Status {
    std::vector<platform::MenuItem> menu{
        {"open", "Abrir corvane", true, std::nullopt},
        {"amp", "A & B", false, std::nullopt},
        {"quit", "Sair", true, std::string("Ctrl+Q")},
    };
    auto added = app.add_tray_icon(platform::TrayIconOptions{
        opaque_icon(), "corvane \xc2\xb7 processos de desenvolvimento", std::move(menu),
        [&chosen](platform::App& app, const std::string& id) {
          chosen.push_back(id);
          if (id == "quit") app.exit(0);
          // As after Explorer restarts: the icon is gone (removed on the thread that added it).
          if (id == "open") {
            NOTIFYICONDATAW gone{};
            gone.cbSize = sizeof gone;
            gone.hWnd = FindWindowW(L"corvane.tray", nullptr);
            // The icon is deleted using the tray window and id 1. If the tray used another id, the
            // icon would stay and the "not removed" check would fail.
            gone.uID = 1;
            Shell_NotifyIconW(NIM_DELETE, &gone);
          }
        }});
    if (!added) return added;
    // The user, on another thread: the menu through a left click, the taskbar's restart, "Sair".
    user = std::thread([&] {
      // Whatever goes wrong, the shell's loop ends when this thread does.
      struct EndLoop {
        DWORD thread;
        // Posting WM_QUIT from a destructor ends the loop on every return path of the user thread.
        ~EndLoop() { PostThreadMessageW(thread, WM_QUIT, 0, 0); }
      } end_loop{shell_thread};
      auto icon_count_is = [&](std::size_t n) { return poll_until([&] { return tray_icons().size() == n; }); };
      if (!icon_count_is(icons_before + 1)) checks.push_back("the icon did not appear");
      HWND menu = open_tray_menu(tray_icon_added_since(before), WM_LBUTTONDOWN);
      if (menu == nullptr) {
        checks.push_back("a left click opened no menu");
        return;
      }
      texts = menu_texts(menu);
      // Item 0 is "open", and its handler deletes the icon.
      choose_menu_item(menu, 0);

      // The icon stays away until the taskbar announces itself.
      if (!icon_count_is(icons_before)) checks.push_back("the icon was not removed");
      HWND owner = FindWindowW(L"corvane.tray", nullptr);
      // Explorer broadcasts the registered TaskbarCreated message after it restarts; posting it to
      // the tray window imitates that.
      PostMessageW(owner, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
      if (!icon_count_is(icons_before + 1)) checks.push_back("the icon did not come back with the taskbar");
      // An announcement while the icon is there keeps one icon.
      PostMessageW(owner, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
      // Nothing should change here, so the test waits a fixed time instead of polling for a
      // change.
      Sleep(300);
      if (tray_icons().size() != icons_before + 1) checks.push_back("a second announcement changed the icons");

      menu = open_tray_menu(tray_icon_added_since(before), WM_RBUTTONDOWN);
      if (menu == nullptr) {
        checks.push_back("a right click opened no menu");
        return;
      }
      // Item 2 is "Sair", whose handler calls exit(0) and ends the shell.
      choose_menu_item(menu, 2);
    });
    return ok_status();
  };

  const int code = platform::run_window_shell(settings_with("com.velmora.corvane.tray-test", {}), std::move(hooks),
                                              {"shell_test.exe"});
  user.join();
  MSG quit{};
  // This drains the WM_QUIT that EndLoop posted after the loop had already ended, so it cannot end
  // a later test's loop on this thread.
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  EXPECT_EQ(code, 0);
  EXPECT_THAT(checks, ::testing::IsEmpty());
  // Ampersands come back doubled so they show literally instead of marking a mnemonic, and the
  // accelerator follows a tab.
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"Abrir corvane", L"A && B", L"Sair\tCtrl+Q"}));
  EXPECT_EQ(chosen, (std::vector<std::string>{"open", "quit"}));
  EXPECT_TRUE(poll_until([&] { return tray_icons().size() == icons_before; })) << "the icon stayed after the exit";
}

TEST(WindowsShellText, HandOverBytesRoundTripAndRefuseWhatTheyCannotBe) {
  using platform::win::Handover;
  // The cases cover an empty list, one empty argument, spaces and quotes, and bytes that are not
  // valid UTF-8, all of which must survive unchanged.
  const std::vector<Handover> cases{
      {{}, ""},
      {{""}, "C:\\"},
      {{"corvane.exe", "--background"}, "C:\\Users\\ana\\projeto"},
      {{"a b", "\"quoted\"", "\xe2\x80\x94\xc3\xa7", "\xff\xfe"}, "D:\\claude-memory"},
  };
  for (const auto& handover : cases) {
    auto decoded = platform::win::decode_handover(platform::win::encode_handover(handover));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->arguments, handover.arguments);
    EXPECT_EQ(decoded->working_folder, handover.working_folder);
  }
  // A zero byte inside a text ends that text rather than splitting it.
  auto cut = platform::win::decode_handover(platform::win::encode_handover({{std::string("ab\0cd", 5)}, "C:\\"}));
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->arguments, std::vector<std::string>{"ab"});

  // An empty input and a text without a closing zero byte are refused. Input of 2 MiB is refused
  // even with a final zero.
  EXPECT_FALSE(platform::win::decode_handover("").has_value());
  EXPECT_FALSE(platform::win::decode_handover("C:\\").has_value());
  EXPECT_FALSE(platform::win::decode_handover(std::string(2 * 1024 * 1024, 'a') + '\0').has_value());
}

TEST(WindowsShellText, InstanceIdentifiersTooltipsAndMenuTexts) {
  // Letters, digits, dots, underscores and hyphens are accepted. Empty text, slashes, spaces and
  // non-ASCII bytes are refused.
  EXPECT_TRUE(platform::win::valid_instance_identifier("com.velmora.corvane"));
  EXPECT_TRUE(platform::win::valid_instance_identifier("com.velmora.corvane.probe_2-x"));
  for (const char* bad : {"", "com\\velmora", "Global\\x", "com velmora", "com/velmora", "\xc3\xa7"}) {
    EXPECT_FALSE(platform::win::valid_instance_identifier(bad)) << bad;
  }

  EXPECT_EQ(platform::win::tray_tooltip_text("corvane \xc2\xb7 processos de desenvolvimento"),
            L"corvane \u00b7 processos de desenvolvimento");
  // The text is cut to 127 UTF-16 units, leaving room for the terminator in the tray's
  // 128-character tooltip field.
  EXPECT_EQ(platform::win::tray_tooltip_text(std::string(300, 'x')), std::wstring(127, L'x'));
  // 126 units, then a pair that would straddle the limit: the pair goes whole.
  const std::wstring cut = platform::win::tray_tooltip_text(std::string(126, 'x') + "\xf0\x9f\x94\x92");
  EXPECT_EQ(cut, std::wstring(126, L'x'));

  EXPECT_EQ(platform::win::menu_text({"open", "Abrir corvane", true, std::nullopt}), L"Abrir corvane");
  // Each ampersand is doubled: one becomes two and two become four.
  EXPECT_EQ(platform::win::menu_text({"x", "A & B && C", true, std::nullopt}), L"A && B &&&& C");
  EXPECT_EQ(platform::win::menu_text({"q", "Sair", true, std::string("Ctrl+Q")}), L"Sair\tCtrl+Q");
}

}  // namespace
}  // namespace corvane::windows_desktop
