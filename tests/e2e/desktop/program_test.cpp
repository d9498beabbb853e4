// The real program on a desktop: a virtual display with a window manager and a private session
// bus (scripts/session.sh), a StatusNotifierWatcher of the tests' own standing in for the panel.
// Every wait is a poll with a generous deadline.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/json.h"
#include "desktop_support.h"
#include "support/temp_dir.h"

namespace corvane::desktop {
namespace {

using ::testing::HasSubstr;

// xdotool's pattern for the window's title ("corvane — gerenciador de processos dev").
const std::string kTitlePattern = "^corvane .+ gerenciador de processos dev$";
const std::string kTitle = "corvane \xe2\x80\x94 gerenciador de processos dev";
constexpr int kOpen = 1;  // the tray menu's entries on the bus, in order
constexpr int kQuit = 2;

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "the desktop tests need a display, a window manager and a session bus: run them through scripts/session.sh";
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "no session bus: run through scripts/session.sh";
    ASSERT_TRUE(find_windows(kTitlePattern, false).empty()) << "a corvane window is already open on this display";
    std::filesystem::create_directories(home_ / ".local/share");
    std::filesystem::create_directories(home_ / ".cache");
    std::filesystem::create_directories(home_ / "output");
  }

  std::map<std::string, std::optional<std::string>> environment() const {
    const std::string home = home_.path().string();
    return {{"HOME", home},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
  }

  std::unique_ptr<Program> launch(std::vector<std::string> arguments,
                                  std::map<std::string, std::optional<std::string>> changes = {},
                                  std::filesystem::path cwd = {}) {
    arguments.insert(arguments.begin(), CORVANE_PROGRAM);
    auto env = environment();
    for (auto& [name, value] : changes) env[name] = value;
    return std::make_unique<Program>(std::move(arguments), std::move(env), home_ / "output", std::move(cwd));
  }

  // The one visible window of the program, once it is there.
  std::string visible_window(Program& program) {
    std::string id;
    const bool found = poll_until([&] {
      auto ids = find_windows(kTitlePattern, true);
      if (ids.size() == 1) id = ids.front();
      return !id.empty();
    });
    EXPECT_TRUE(found) << "no visible corvane window; stderr:\n" << program.stderr_text();
    return id;
  }

  bool hidden() { return find_windows(kTitlePattern, true).empty(); }

  std::string tray_item(TrayWatcher& tray, Program& program) {
    const bool registered = poll_until([&] { return !tray.items().empty(); });
    EXPECT_TRUE(registered) << "no tray icon registered; stderr:\n" << program.stderr_text();
    return registered ? tray.items().front() : std::string();
  }

  void quit_through_tray(TrayWatcher& tray, const std::string& item, Program& program) {
    ASSERT_TRUE(tray.click(item, kQuit));
    EXPECT_EQ(program.wait_exit(), 0) << program.stderr_text();
  }

  testing::TempDir home_;
};

TEST_F(Desktop, StartsWithItsFramelessWindowShownAndItsTrayIcon) {
  TrayWatcher tray;
  ASSERT_TRUE(tray.owns_name());
  auto program = launch({});
  const std::string window = visible_window(*program);
  ASSERT_FALSE(window.empty());

  EXPECT_THAT(window_property(window, "_NET_WM_NAME"), HasSubstr("= \"" + kTitle + "\""));
  // Motif hints: the decorations field is given (flag 0x2) and is empty.
  EXPECT_THAT(window_property(window, "_MOTIF_WM_HINTS"), HasSubstr("= 0x2, 0x0,"));
  EXPECT_THAT(window_property(window, "WM_NORMAL_HINTS"), HasSubstr("program specified minimum size: 1000 by 600"));
  EXPECT_THAT(window_property(window, "_NET_WM_ICON"), HasSubstr("Icon (32 x 32):"));
  EXPECT_EQ(window_size(window), "1400x860");
  EXPECT_TRUE(poll_until([&] { return active_window() == window; })) << "the window did not get the focus";

  // Resizable, but never below its minimum size.
  run_command({"xdotool", "windowsize", window, "1200", "700"});
  EXPECT_TRUE(poll_until([&] { return window_size(window) == "1200x700"; })) << window_size(window);
  run_command({"xdotool", "windowsize", window, "500", "300"});
  EXPECT_TRUE(poll_until([&] { return window_size(window) == "1000x600"; })) << window_size(window);
  run_command({"xdotool", "windowsize", window, "1400", "860"});
  EXPECT_TRUE(poll_until([&] { return window_size(window) == "1400x860"; })) << window_size(window);

  // The tray icon: the window icon, the tooltip, no title, and the two-entry menu.
  const std::string item = tray_item(tray, *program);
  ASSERT_FALSE(item.empty());
  EXPECT_THAT(tray.item_property(item, "ToolTip"), HasSubstr("'corvane \xc2\xb7 processos de desenvolvimento'"));
  EXPECT_EQ(tray.item_property(item, "Title"), "''");
  // One 32 by 32 ARGB image (4,096 bytes), its first pixel opaque.
  const std::string pixmap = tray.item_property(item, "IconPixmap");
  EXPECT_TRUE(pixmap.starts_with("[(32, 32, [0xff,")) << pixmap.substr(0, 40);
  std::size_t bytes = 0;
  for (auto at = pixmap.find("0x"); at != std::string::npos; at = pixmap.find("0x", at + 2)) ++bytes;
  EXPECT_EQ(bytes, 4096u);
  EXPECT_EQ(tray.menu(item), (std::vector<std::pair<int, std::string>>{{kOpen, "Abrir corvane"}, {kQuit, "Sair"}}));

  // The page has painted: the window holds more than its background colour.
  const auto shot = (home_ / "output" / "window.png").string();
  EXPECT_TRUE(poll_until([&] {
    run_command({"import", "-window", window, shot});
    auto colours = run_command({"convert", shot, "-format", "%k", "info:"}).out;
    return !colours.empty() && std::stoi(colours) > 16;
  })) << "the page did not paint";

  // The artefact of the run: the whole screen with the window on it.
  std::filesystem::create_directories(CORVANE_ARTEFACTS_DIR);
  const std::string artefact = std::string(CORVANE_ARTEFACTS_DIR) + "/desktop-main-window.png";
  EXPECT_EQ(run_command({"import", "-window", "root", artefact}).exit_code, 0);
  EXPECT_TRUE(std::filesystem::exists(artefact));

  quit_through_tray(tray, item, *program);
  EXPECT_TRUE(find_windows(kTitlePattern, false).empty());
}

TEST_F(Desktop, WithBackgroundStartsInTheTrayUntilOpened) {
  TrayWatcher tray;
  ASSERT_TRUE(tray.owns_name());
  auto program = launch({"--background"});
  const std::string item = tray_item(tray, *program);
  ASSERT_FALSE(item.empty());
  // The menu answers, so set-up is over: the window was created hidden and stays so.
  ASSERT_EQ(tray.menu(item).size(), 2u);
  EXPECT_TRUE(hidden());
  EXPECT_TRUE(program->running());

  ASSERT_TRUE(tray.click(item, kOpen));
  const std::string window = visible_window(*program);
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(poll_until([&] { return active_window() == window; }));

  quit_through_tray(tray, item, *program);
}

TEST_F(Desktop, CloseHidesTheWindowAndTheProgramLivesOn) {
  TrayWatcher tray;
  auto program = launch({});
  const std::string window = visible_window(*program);
  ASSERT_FALSE(window.empty());
  const std::string item = tray_item(tray, *program);

  request_close(window);
  EXPECT_TRUE(poll_until([&] { return hidden(); })) << "the close request did not hide the window";
  EXPECT_TRUE(program->running());

  // "Abrir corvane" brings back the same window (its page kept alive).
  ASSERT_TRUE(tray.click(item, kOpen));
  EXPECT_EQ(visible_window(*program), window);

  // "Sair" while hidden ends the program too.
  request_close(window);
  EXPECT_TRUE(poll_until([&] { return hidden(); }));
  quit_through_tray(tray, item, *program);
}

TEST_F(Desktop, ASecondLaunchBringsTheWindowForwardAndEndsWithZero) {
  TrayWatcher tray;
  auto first = launch({"--background"});
  const std::string item = tray_item(tray, *first);
  ASSERT_FALSE(item.empty());
  ASSERT_TRUE(hidden());

  // Hidden in the tray: a second launch, even with "--background" and from elsewhere, shows it.
  testing::TempDir elsewhere;
  auto second = launch({"--background", "--other", "argument"}, {}, elsewhere.path());
  EXPECT_EQ(second->wait_exit(), 0) << second->stderr_text();
  const std::string window = visible_window(*first);
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(poll_until([&] { return active_window() == window; }));

  // Minimised: a second launch restores it.
  run_command({"xdotool", "windowminimize", window});
  ASSERT_TRUE(poll_until([&] { return window_property(window, "WM_STATE").find("Iconic") != std::string::npos; }));
  auto third = launch({});
  EXPECT_EQ(third->wait_exit(), 0) << third->stderr_text();
  EXPECT_TRUE(poll_until([&] { return window_property(window, "WM_STATE").find("Normal") != std::string::npos; }));
  EXPECT_EQ(visible_window(*first), window);
  EXPECT_TRUE(poll_until([&] { return active_window() == window; }));

  // Several in a row: each ends with 0; the running instance keeps its one window and tray icon.
  for (int i = 0; i < 3; ++i) {
    auto again = launch({});
    EXPECT_EQ(again->wait_exit(), 0) << again->stderr_text();
  }
  EXPECT_TRUE(first->running());
  EXPECT_EQ(find_windows(kTitlePattern, false).size(), 1u);
  EXPECT_EQ(tray.items().size(), 1u) << "a second launch added a tray icon";

  quit_through_tray(tray, item, *first);
}

TEST_F(Desktop, TheSessionsRequestToEndEndsItAsSairDoes) {
  // Logging out, Ctrl+C in a terminal, a closed terminal: the program ends through its own clean-up
  // with exit code 0, not cut off by the signal.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    TrayWatcher tray;
    auto program = launch({});
    ASSERT_FALSE(visible_window(*program).empty());
    ASSERT_FALSE(tray_item(tray, *program).empty());
    ASSERT_EQ(::kill(program->pid(), signal_number), 0);
    EXPECT_EQ(program->wait_exit(), 0) << program->stderr_text();
    EXPECT_TRUE(hidden());
  }
}

TEST_F(Desktop, GLibsOwnOptionsAreJustArgumentsOfTheProgram) {
  // GLib would take "--gapplication-service" as its own and start a D-Bus service with no window
  // and no tray icon, which would then swallow every later launch.
  {
  TrayWatcher tray;
  auto first = launch({"--gapplication-service"});
  const std::string window = visible_window(*first);
  ASSERT_FALSE(window.empty());
  const std::string item = tray_item(tray, *first);
  ASSERT_FALSE(item.empty());

  request_close(window);
  ASSERT_TRUE(poll_until([&] { return hidden(); }));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--gapplication-service"}, {"--gapplication-app-id=com.example.other", "--help"}}) {
    auto later = launch(arguments);
    EXPECT_EQ(later->wait_exit(), 0) << later->stderr_text();
    EXPECT_EQ(visible_window(*first), window);
    request_close(window);
    ASSERT_TRUE(poll_until([&] { return hidden(); }));
  }
  EXPECT_TRUE(first->running());
  EXPECT_EQ(tray.items().size(), 1u);
  quit_through_tray(tray, item, *first);
  }

  // "--background" still holds when GLib's options stand beside it.
  TrayWatcher tray;
  auto background = launch({"--gapplication-service", "--background"});
  const std::string background_item = tray_item(tray, *background);
  ASSERT_FALSE(background_item.empty());
  ASSERT_EQ(tray.menu(background_item).size(), 2u);
  EXPECT_TRUE(hidden());
  quit_through_tray(tray, background_item, *background);
}

// Where things are on the screen: the window's corner and size, and the page's title bar (40 pixels
// high, the minimise, maximise and close buttons 46 pixels wide each at its right end).
struct Frame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  static Frame of(const std::string& window) {
    Frame f;
    std::sscanf(window_position(window).c_str(), "%d,%d", &f.x, &f.y);
    std::sscanf(window_size(window).c_str(), "%dx%d", &f.width, &f.height);
    return f;
  }
  std::string position_text() const { return std::to_string(x) + "," + std::to_string(y); }
  std::string size_text() const { return std::to_string(width) + "x" + std::to_string(height); }
  std::pair<int, int> bar() const { return {x + width / 2, y + 20}; }
  std::pair<int, int> minimise_button() const { return {x + width - 115, y + 20}; }
  std::pair<int, int> maximise_button() const { return {x + width - 69, y + 20}; }
  std::pair<int, int> close_button() const { return {x + width - 23, y + 20}; }
  std::pair<int, int> bottom_right_edge() const { return {x + width - 2, y + height - 2}; }
};

void click_at(std::pair<int, int> point) {
  run_command({"xdotool", "mousemove", std::to_string(point.first), std::to_string(point.second), "click", "1"});
}

// Presses the primary button at `from` and moves the pointer on, a little further each time,
// until `changed` says the window followed; then releases the button.
bool drag_from(std::pair<int, int> from, const std::function<bool()>& changed) {
  run_command({"xdotool", "mousemove", std::to_string(from.first), std::to_string(from.second), "mousedown", "1"});
  int step = 0;
  const bool followed = poll_until([&] {
    step = std::min(step + 4, 200);
    run_command({"xdotool", "mousemove", std::to_string(from.first + step), std::to_string(from.second + step / 2)});
    return changed();
  });
  run_command({"xdotool", "mouseup", "1"});
  return followed;
}

bool maximised(const std::string& window) {
  return window_property(window, "_NET_WM_STATE").find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
}

TEST_F(Desktop, ThePagesTitleBarAndEdgesDriveTheFramelessWindow) {
  TrayWatcher tray;
  auto program = launch({});
  const std::string window = visible_window(*program);
  ASSERT_FALSE(window.empty());
  const std::string item = tray_item(tray, *program);
  // The title bar is there once the page shows its version, which it asks the shell for.
  const auto shot = (home_ / "output" / "bar.png").string();
  ASSERT_TRUE(poll_until([&] {
    run_command({"import", "-window", window, "-crop", "300x40+0+0", shot});
    auto colours = run_command({"convert", shot, "-format", "%k", "info:"}).out;
    return !colours.empty() && std::stoi(colours) > 8;
  })) << "the page's title bar did not paint";

  // Dragging the bar moves the window (window.start_dragging).
  const Frame start = Frame::of(window);
  EXPECT_TRUE(drag_from(start.bar(), [&] { return window_position(window) != start.position_text(); }))
      << "the window did not follow the title bar";

  // Dragging the bottom-right edge resizes it.
  const Frame moved = Frame::of(window);
  EXPECT_TRUE(drag_from(moved.bottom_right_edge(), [&] { return window_size(window) != "1400x860"; }))
      << "the window's edge did not resize it";
  const Frame resized = Frame::of(window);
  EXPECT_GT(resized.width, 1400);
  EXPECT_GT(resized.height, 860);

  // Maximise and back (window.toggle_maximize).
  click_at(resized.maximise_button());
  ASSERT_TRUE(poll_until([&] { return maximised(window); })) << "the maximise button did not maximise";
  click_at(Frame::of(window).maximise_button());
  EXPECT_TRUE(poll_until([&] { return !maximised(window); })) << "the maximise button did not restore";
  EXPECT_TRUE(poll_until([&] { return window_size(window) == resized.size_text(); }));

  // Minimise (window.minimize); "Abrir corvane" restores it.
  click_at(Frame::of(window).minimise_button());
  EXPECT_TRUE(poll_until([&] { return window_property(window, "WM_STATE").find("Iconic") != std::string::npos; }));
  ASSERT_TRUE(tray.click(item, kOpen));
  EXPECT_TRUE(poll_until([&] { return window_property(window, "WM_STATE").find("Normal") != std::string::npos; }));

  // The page's close button is a close request (window.close): the window hides, the program lives.
  ASSERT_EQ(visible_window(*program), window);
  click_at(Frame::of(window).close_button());
  EXPECT_TRUE(poll_until([&] { return hidden(); })) << "the close button did not hide the window";
  EXPECT_TRUE(program->running());

  quit_through_tray(tray, item, *program);
}

TEST_F(Desktop, StartUpWithoutADisplayFailsWith101AndSaysWhy) {
  auto program = launch({}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_EQ(program->wait_exit(), 101);
  const std::string err = program->stderr_text();
  EXPECT_THAT(err, HasSubstr("display"));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The window shell itself, through the probe program and its page.
class ShellProbe : public Desktop {
 protected:
  json::Value run_probe(const std::string& value, const std::string& navigate = {}) {
    std::vector<std::string> argv{CORVANE_PROBE, value};
    if (!navigate.empty()) argv.push_back(navigate);
    Program probe(std::move(argv), environment(), home_ / "output");
    EXPECT_EQ(probe.wait_exit(), 0) << probe.stderr_text();
    auto report = json::parse(probe.stdout_text());
    EXPECT_TRUE(report.ok()) << "the probe page reported nothing: " << probe.stdout_text() << probe.stderr_text();
    return report ? report.value() : json::Value();
  }
};

TEST_F(ShellProbe, LocalStorageOfTheOwnPageLastsBetweenRuns) {
  const json::Value first = run_probe("alpha");
  ASSERT_NE(first.find("before"), nullptr);
  EXPECT_TRUE(first.find("before")->is_null()) << json::write_compact(first);

  const json::Value second = run_probe("beta");
  ASSERT_NE(second.find("before"), nullptr);
  EXPECT_EQ(json::write_compact(*second.find("before")), "\"alpha\"");
  // Also what the page wrote just before it asked the program to end.
  ASSERT_NE(second.find("before_last"), nullptr);
  EXPECT_EQ(json::write_compact(*second.find("before_last")), "\"alpha\"");
}

TEST_F(ShellProbe, ThePageBridgeAnswersFromAnyThreadAndRejectsWithTheText) {
  const json::Value report = run_probe("x");
  EXPECT_EQ(json::write_compact(*report.find("worker")), "{\"n\":42,\"thread\":\"worker\"}");
  EXPECT_EQ(json::write_compact(*report.find("refused")), "\"refused: probe.missing\"");
  EXPECT_EQ(json::write_compact(*report.find("frozen")), "true");
  EXPECT_EQ(json::write_compact(*report.find("popup")), "true");
  EXPECT_EQ(json::write_compact(*report.find("address")), "\"corvane://app/index.html\"");
}

TEST_F(ShellProbe, ThePageCannotNavigateAwayFromItsOwnContent) {
  std::atomic<int> requests{0};
  httplib::Server server;
  server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
    ++requests;
    response.set_content("<p>elsewhere</p>", "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const json::Value report = run_probe("x", "http://127.0.0.1:" + std::to_string(port) + "/");
  server.stop();
  serving.join();
  EXPECT_EQ(json::write_compact(*report.find("address")), "\"corvane://app/index.html\"");
  EXPECT_EQ(requests.load(), 0);
}

}  // namespace
}  // namespace corvane::desktop
