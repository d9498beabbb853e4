// The real corvane.exe under Wine in a virtual X display: its frameless window, its tray icon in
// Wine's notification area, "--background", later launches, closing to the tray and "Sair".
// Every wait is a poll with a generous deadline.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/windows/gui/single_instance.h"
#include "windows_support.h"

namespace corvane::windows_desktop {
namespace {

const std::wstring kTitle = L"corvane \u2014 gerenciador de processos dev";
constexpr int kOpen = 0;  // the tray menu's items, in order
constexpr int kQuit = 1;

class WindowsDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(output_);
    ASSERT_TRUE(FindWindowW(L"corvane.window", kTitle.c_str()) == nullptr) << "a corvane window is already open";
    icons_before_ = tray_icons();
  }

  std::unique_ptr<Program> launch(std::vector<std::wstring> arguments, const std::filesystem::path& cwd = {}) {
    return std::make_unique<Program>(own_folder() / CORVANE_PROGRAM_NAME, arguments, output_, cwd);
  }

  HWND visible_window(Program& program) {
    HWND window = wait_for_window(program.pid(), kTitle, true);
    EXPECT_NE(window, nullptr) << "no visible corvane window; stderr:\n" << program.stderr_text();
    return window;
  }

  // The program's icon in the notification area, once it is there.
  HWND tray_icon(Program& program) {
    HWND icon = nullptr;
    const bool added = poll_until([&] { return (icon = tray_icon_added_since(icons_before_)) != nullptr; });
    EXPECT_TRUE(added) << "no tray icon; stderr:\n" << program.stderr_text();
    return icon;
  }

  bool foreground(HWND window) {
    return poll_until([&] { return GetForegroundWindow() == window; });
  }

  bool hidden(Program& program) {
    for (HWND window : windows_of(program.pid(), true)) {
      if (window_title(window) == kTitle) return false;
    }
    return true;
  }

  void choose_in_tray(HWND icon, int item) {
    HWND menu = open_tray_menu(icon, WM_LBUTTONDOWN);
    ASSERT_NE(menu, nullptr) << "the tray menu did not open";
    choose_menu_item(menu, item);
  }

  void quit_through_tray(HWND icon, Program& program) {
    choose_in_tray(icon, kQuit);
    EXPECT_EQ(program.wait_exit(), 0u) << program.stderr_text();
    EXPECT_TRUE(poll_until([&] { return tray_icons().size() == icons_before_.size(); })) << "the tray icon stayed";
  }

  std::filesystem::path output_ = own_folder() / "windows-desktop-output";
  std::vector<HWND> icons_before_;
};

TEST_F(WindowsDesktop, StartsWithItsFramelessWindowShownAndItsTrayIcon) {
  auto program = launch({});
  HWND window = visible_window(*program);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window_title(window), kTitle);

  // 1400 by 860 logical pixels at the monitor's scale, all of it client area: no system frame,
  // yet the resizable frame's style stays (snap, maximise).
  const UINT dpi = GetDpiForWindow(window);
  const SIZE client = client_size(window);
  EXPECT_EQ(client.cx, MulDiv(1400, dpi, 96));
  EXPECT_EQ(client.cy, MulDiv(860, dpi, 96));
  EXPECT_EQ(outer_size(window).cx, client.cx);
  EXPECT_EQ(outer_size(window).cy, client.cy);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX), WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX);
  EXPECT_TRUE(foreground(window)) << "the window did not come to the foreground";

  // The edges resize, the top strip moves the window (no page yet), the rest is the page's.
  RECT rect{};
  GetWindowRect(window, &rect);
  auto hit = [window](int x, int y) {
    return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(static_cast<SHORT>(x), static_cast<SHORT>(y)));
  };
  EXPECT_EQ(hit(rect.left + 1, rect.top + 1), HTTOPLEFT);
  EXPECT_EQ(hit(rect.right - 2, rect.bottom - 2), HTBOTTOMRIGHT);
  EXPECT_EQ(hit(rect.left + 1, (rect.top + rect.bottom) / 2), HTLEFT);
  EXPECT_EQ(hit((rect.left + rect.right) / 2, rect.bottom - 2), HTBOTTOM);
  EXPECT_EQ(hit((rect.left + rect.right) / 2, rect.top + 20), HTCAPTION);
  EXPECT_EQ(hit((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 + 100), HTCLIENT);

  // Its background colour, away from the title text in the middle.
  EXPECT_TRUE(poll_until([&] { return screen_pixel(rect.left + 40, rect.top + 200) == RGB(7, 8, 10); }))
      << std::hex << screen_pixel(rect.left + 40, rect.top + 200);

  // Resizable, but never below its minimum size.
  auto resize = [window](int width, int height) {
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return client_size(window);
  };
  EXPECT_EQ(resize(MulDiv(1200, dpi, 96), MulDiv(700, dpi, 96)).cx, MulDiv(1200, dpi, 96));
  const SIZE smallest = resize(500, 300);
  EXPECT_EQ(smallest.cx, MulDiv(1000, dpi, 96));
  EXPECT_EQ(smallest.cy, MulDiv(600, dpi, 96));
  EXPECT_EQ(resize(MulDiv(1400, dpi, 96), MulDiv(860, dpi, 96)).cy, MulDiv(860, dpi, 96));

  // The tray icon; a right click opens its menu too (its items are read in shell_test.cpp: Wine
  // keeps menus to their own process), which Escape closes.
  HWND icon = tray_icon(*program);
  ASSERT_NE(icon, nullptr);
  HWND menu = open_tray_menu(icon, WM_RBUTTONDOWN);
  ASSERT_NE(menu, nullptr) << "a right click on the icon opened no menu";
  PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_TRUE(poll_until([] {
    HWND open = FindWindowW(L"#32768", nullptr);
    return open == nullptr || !IsWindowVisible(open);
  }));

  // The artefact of the run: the whole screen with the window and, beside it, Wine's tray.
  SetWindowPos(window, nullptr, 200, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const auto artefacts = own_folder() / CORVANE_ARTEFACTS_DIR_NAME;
  std::filesystem::create_directories(artefacts);
  EXPECT_EQ(save_screen_png(artefacts / "windows-main-window.png"), "");
  EXPECT_GT(std::filesystem::file_size(artefacts / "windows-main-window.png"), 1000u);

  quit_through_tray(icon, *program);
  EXPECT_EQ(FindWindowW(L"corvane.window", kTitle.c_str()), nullptr);
}

TEST_F(WindowsDesktop, WithBackgroundStartsInTheTrayUntilOpened) {
  auto program = launch({L"--background"});
  HWND icon = tray_icon(*program);
  ASSERT_NE(icon, nullptr);
  // The icon comes from set-up, after the window was made: it exists, hidden, and stays so.
  EXPECT_NE(wait_for_window(program->pid(), kTitle, false), nullptr);
  Sleep(300);
  EXPECT_TRUE(hidden(*program));
  EXPECT_TRUE(program->running());

  choose_in_tray(icon, kOpen);
  HWND window = visible_window(*program);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(foreground(window));

  quit_through_tray(icon, *program);
}

TEST_F(WindowsDesktop, CloseHidesTheWindowAndTheProgramLivesOn) {
  auto program = launch({});
  HWND window = visible_window(*program);
  ASSERT_NE(window, nullptr);
  HWND icon = tray_icon(*program);
  ASSERT_NE(icon, nullptr);

  // The system's close (the taskbar's menu, Alt+F4).
  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(poll_until([&] { return hidden(*program); })) << "the close request did not hide the window";
  EXPECT_TRUE(program->running());

  // "Abrir corvane" brings back the same window.
  choose_in_tray(icon, kOpen);
  EXPECT_EQ(visible_window(*program), window);
  EXPECT_TRUE(foreground(window));

  // A plain WM_CLOSE hides it too; "Sair" while hidden ends the program.
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(poll_until([&] { return hidden(*program); }));
  EXPECT_TRUE(IsWindow(window));
  quit_through_tray(icon, *program);
}

TEST_F(WindowsDesktop, ASecondLaunchBringsTheWindowForwardAndEndsWithZero) {
  auto first = launch({L"--background"});
  HWND icon = tray_icon(*first);
  ASSERT_NE(icon, nullptr);
  ASSERT_TRUE(hidden(*first));

  // Hidden in the tray: a later launch, even with "--background" and from elsewhere, shows it.
  auto second = launch({L"--background", L"--other", L"argumento \u00e7"}, std::filesystem::temp_directory_path());
  EXPECT_EQ(second->wait_exit(), 0u) << second->stderr_text();
  HWND window = visible_window(*first);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(foreground(window));

  // Minimised: a later launch restores it.
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(poll_until([&] { return IsIconic(window) != FALSE; }));
  auto third = launch({});
  EXPECT_EQ(third->wait_exit(), 0u) << third->stderr_text();
  EXPECT_TRUE(poll_until([&] { return IsIconic(window) == FALSE; })) << "the window stayed minimised";
  EXPECT_TRUE(foreground(window));

  // Several in a row: each ends with 0; the running instance keeps its one window and tray icon.
  for (int i = 0; i < 3; ++i) {
    auto again = launch({});
    EXPECT_EQ(again->wait_exit(), 0u) << again->stderr_text();
    EXPECT_TRUE(windows_of(again->pid(), false).empty());
  }
  EXPECT_TRUE(first->running());
  EXPECT_EQ(tray_icons().size(), icons_before_.size() + 1) << "a later launch added a tray icon";

  quit_through_tray(icon, *first);
}

// The running instance's hidden window made an ordinary top-level window, as Wine now and then
// makes it in place of a message-only one: a later launch still finds it, hands over and ends
// with 0.
TEST_F(WindowsDesktop, ALaterLaunchFindsTheInstanceWhoseWindowTheSystemMadeTopLevel) {
  auto first = launch({L"--background"});
  HWND icon = tray_icon(*first);
  ASSERT_NE(icon, nullptr);
  HWND instance = nullptr;
  ASSERT_TRUE(poll_until([&] {
    return (instance = FindWindowExW(HWND_MESSAGE, nullptr, L"corvane.instance", L"com.velmora.corvane")) != nullptr;
  }));
  SetParent(instance, nullptr);
  ASSERT_EQ(GetAncestor(instance, GA_PARENT), GetDesktopWindow());

  auto second = launch({});
  EXPECT_EQ(second->wait_exit(), 0u) << second->stderr_text();
  HWND window = visible_window(*first);
  ASSERT_NE(window, nullptr);
  quit_through_tray(icon, *first);
}

// The system's scale for new programs (Wine reads it when a program starts): 120 dots per inch,
// 125 %, for as long as the object lives.
class SystemScale {
 public:
  explicit SystemScale(DWORD dpi) {
    DWORD value = 0;
    DWORD size = sizeof value;
    had_value_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
                 ERROR_SUCCESS;
    old_ = value;
    set(dpi);
  }
  ~SystemScale() {
    if (had_value_) {
      set(old_);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels");
    }
  }
  SystemScale(const SystemScale&) = delete;
  SystemScale& operator=(const SystemScale&) = delete;

 private:
  static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
  static void set(DWORD dpi) { RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &dpi, sizeof dpi); }
  bool had_value_ = false;
  DWORD old_ = 0;
};

TEST_F(WindowsDesktop, SizesFollowTheMonitorsScale) {
  SystemScale scale(120);
  auto program = launch({});
  HWND window = visible_window(*program);
  ASSERT_NE(window, nullptr);
  // 1400 by 860 and at least 1000 by 600 logical pixels are 1750 by 1075 and 1250 by 750 at 125 %.
  EXPECT_EQ(client_size(window).cx, 1750);
  EXPECT_EQ(client_size(window).cy, 1075);
  SetWindowPos(window, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(client_size(window).cx, 1250);
  EXPECT_EQ(client_size(window).cy, 750);

  HWND icon = tray_icon(*program);
  ASSERT_NE(icon, nullptr);
  quit_through_tray(icon, *program);
}

// The single-instance name held by a process that takes no hand-over (any program of the session
// can create it): the launch waits for the instance's window, then says why it ends in a message
// box, not only on a standard error that a program started from the desktop has nowhere to show,
// and ends with the start-up failure's code.
TEST_F(WindowsDesktop, ALaunchThatNoInstanceAnswersSaysSoInAMessageBoxAndEndsWith101) {
  HANDLE squatter = CreateMutexW(nullptr, FALSE, L"Local\\com.velmora.corvane");
  ASSERT_NE(squatter, nullptr);
  auto program = launch({});
  HWND box = nullptr;
  const bool shown = poll_until(
      [&] {
        for (HWND window : windows_of(program->pid(), true)) {
          if (class_name(window) == L"#32770") box = window;
        }
        return box != nullptr || !program->running();
      },
      std::chrono::seconds(60));
  CloseHandle(squatter);
  ASSERT_TRUE(shown && box != nullptr) << "no message box; stderr:\n" << program->stderr_text();
  wchar_t text[1024] = L"";
  GetDlgItemTextW(box, 0xFFFF, text, 1024);  // the message's static control
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program->wait_exit(), 101u);
  EXPECT_THAT(std::wstring(text), ::testing::StartsWith(L"corvane: running the application failed: "));
  EXPECT_THAT(program->stderr_text(), ::testing::StartsWith("corvane: running the application failed: "));
  EXPECT_TRUE(tray_icons().size() == icons_before_.size()) << "a tray icon was added";
}

// A hand-over too large for the system to deliver is lost: the running instance goes on with its
// tray icon, takes the next launch and still ends only through "Sair".
TEST_F(WindowsDesktop, AHandOverTheSystemCannotDeliverLeavesTheInstanceRunning) {
  auto first = launch({L"--background"});
  HWND icon = tray_icon(*first);
  ASSERT_NE(icon, nullptr);
  const platform::win::Handover huge{{"C:\\apps\\corvane.exe", std::string(2 * 1024 * 1024, 'a')}, "C:\\"};
  (void)platform::win::hand_over("com.velmora.corvane", huge, std::chrono::seconds(10));

  auto second = launch({});
  EXPECT_EQ(second->wait_exit(), 0u) << second->stderr_text();
  ASSERT_TRUE(first->running()) << "the instance ended; its code: " << first->wait_exit().value_or(9999)
                                << "\n" << first->stderr_text();
  EXPECT_NE(visible_window(*first), nullptr);
  quit_through_tray(icon, *first);
}

}  // namespace
}  // namespace corvane::windows_desktop
