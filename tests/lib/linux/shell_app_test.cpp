// Window and tray behaviour and the page's bridge, against a recording stand-in for the window
// shell: what setup does, how the window comes forward, closing hides, the tray menu, and how each
// page call is refused, dispatched or answered.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "lib/shell/app.h"
#include "lib/shell/app_context.h"
#include "lib/shell/page_calls.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

// Records each operation as "label.operation" in a log that the caller owns, so one vector holds
// the window's calls and the app's calls in the order they happened, and a test can compare the
// whole sequence at once.
class FakeWindow : public platform::Window {
 public:
  // The log is held by reference, so the vector must outlive the window; FakeApp passes its own
  // `log` member for this.
  explicit FakeWindow(std::string label, std::vector<std::string>& log) : label_(std::move(label)), log_(log) {}

  const std::string& label() const override { return label_; }
  Status show() override { return record("show"); }
  Status hide() override { return record("hide"); }
  Status minimize() override { return record("minimize"); }
  Status unminimize() override { return record("unminimize"); }
  Status toggle_maximize() override { return record("toggle_maximize"); }
  Status set_focus() override { return record("set_focus"); }
  Status start_dragging() override { return record("start_dragging"); }
  Status request_close() override { return record("request_close"); }
  bool is_visible() const override { return false; }

  // Names of operations, such as "hide" or "minimize", that should report an error; the call is
  // still logged before it fails.
  std::set<std::string> failing;

 private:
  // Logging comes before the failure check, so a failing step still shows up in the actions. The
  // error text is the operation name plus " failed", e.g. "minimize failed", which the bridge test
  // expects to see unchanged as a reply body.
  Status record(const std::string& what) {
    log_.push_back(label_ + "." + what);
    if (failing.count(what) != 0) return make_error(what + " failed");
    return ok_status();
  }

  std::string label_;
  std::vector<std::string>& log_;
};

class FakeApp : public platform::App {
 public:
  // `log` is declared before `main`, so it is already constructed when the window takes its
  // reference; swapping the two members would hand the window a vector that does not exist yet.
  FakeApp() : main(std::make_unique<FakeWindow>("main", log)) {}

  // Every look-up is logged, even one that finds nothing. The main window is returned only when
  // the label matches exactly and `main` has not been reset; a test that resets `main` gets
  // nullptr for every label.
  platform::Window* window(std::string_view label) override {
    log.push_back("window(" + std::string(label) + ")");
    return main && label == main->label() ? main.get() : nullptr;
  }
  // The options are kept so that tests can inspect the tooltip, the image and the menu, and can
  // call the menu handler directly. The configurable result lets a test make tray creation fail
  // after the call has been logged.
  Status add_tray_icon(platform::TrayIconOptions options) override {
    log.push_back("add_tray_icon");
    tray = std::move(options);
    return tray_result;
  }
  Status open_url(const std::string& url) override {
    log.push_back("open_url(" + url + ")");
    return ok_status();
  }
  // Only logs, so the test process keeps running and can check for the entry "exit(0)".
  void exit(int code) override {
    log.push_back("exit(" + std::to_string(code) + ")");
  }

  std::vector<std::string> log;
  std::unique_ptr<FakeWindow> main;
  std::optional<platform::TrayIconOptions> tray;
  Status tray_result = ok_status();

  // The log without the window look-ups.
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (const auto& entry : log) {
      if (!entry.starts_with("window(")) out.push_back(entry);
    }
    return out;
  }
};

// The function-local static reads the file once per process and keeps it alive, so the span
// returned here stays valid after the function returns.
std::span<const unsigned char> committed_icon() {
  static const std::string png = testing::read_file(std::filesystem::path(CORVANE_SOURCE_DIR) / "icons" / "32x32.png");
  return {reinterpret_cast<const unsigned char*>(png.data()), png.size()};
}

// The page bytes, the asset table and the context are all function-local statics, built on first
// use and shared by every test in this file for the rest of the process.
const AppContext& test_context() {
  static const unsigned char page[] = {0x0b, 0x01, 0x80, 0x78, 0x03};  // stands in for the page file
  static const EmbeddedAsset table[] = {{"/index.html", page}};
  static const AppContext context = [] {
    auto built = build_app_context(table, committed_icon());
    EXPECT_TRUE(built.ok()) << built.error();
    return std::move(built).value();
  }();
  return context;
}

using Log = std::vector<std::string>;

// Only an argument equal to "--background" byte for byte hides the window, and it may sit at any
// position, including the first. Other letter case, a single dash, a "=1" suffix or a trailing
// blank do not match. A non-UTF-8 argument before a real "--background" does not stop the match,
// and an empty list shows the window.
TEST(ShellSetup, AddsTheTrayThenShowsTheWindowUnlessInBackground) {
  struct Case {
    std::vector<std::string> arguments;
    bool shown;
  };
  const std::string not_utf8 = "\xff\xfe--background";
  const Case cases[] = {
      {{"/usr/bin/corvane"}, true},
      {{"/usr/bin/corvane", "--background"}, false},
      {{"/usr/bin/corvane", "--verbose", "--background", "x"}, false},
      {{"--background"}, false},  // the program path itself
      {{"/usr/bin/corvane", "--BACKGROUND"}, true},
      {{"/usr/bin/corvane", "-background"}, true},
      {{"/usr/bin/corvane", "--background=1"}, true},
      {{"/usr/bin/corvane", "--background "}, true},
      {{"/usr/bin/corvane", not_utf8}, true},
      {{"/usr/bin/corvane", not_utf8, "--background"}, false},
      {{}, true},
  };
  for (const auto& c : cases) {
    FakeApp app;
    ASSERT_TRUE(setup_app(app, test_context(), c.arguments).ok());
    // In both cases the tray is added first; a visible start then runs show, unminimize and
    // set_focus in that order.
    const Log shown{"add_tray_icon", "main.show", "main.unminimize", "main.set_focus"};
    const Log hidden{"add_tray_icon"};
    EXPECT_EQ(app.actions(), c.shown ? shown : hidden) << ::testing::PrintToString(c.arguments);
  }
}

// The tray image must be the context's default icon unchanged: the same 32 by 32 size and the same
// pixel bytes.
TEST(ShellSetup, BuildsTheTrayIconFromTheDefaultWindowIcon) {
  FakeApp app;
  ASSERT_TRUE(setup_app(app, test_context(), {"corvane"}).ok());
  ASSERT_TRUE(app.tray.has_value());
  EXPECT_EQ(app.tray->tooltip, "corvane \xc2\xb7 processos de desenvolvimento");
  EXPECT_EQ(app.tray->image.width, 32u);
  EXPECT_EQ(app.tray->image.height, 32u);
  EXPECT_EQ(app.tray->image.pixels, test_context().default_icon.pixels);
  ASSERT_EQ(app.tray->menu.size(), 2u);
  EXPECT_EQ(app.tray->menu[0].id, "open");
  EXPECT_EQ(app.tray->menu[0].text, "Abrir corvane");
  EXPECT_EQ(app.tray->menu[1].id, "quit");
  EXPECT_EQ(app.tray->menu[1].text, "Sair");
  for (const auto& item : app.tray->menu) {
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.accelerator.has_value());
  }

  // The menu's handler is the tray's: "quit" ends the program with 0.
  ASSERT_TRUE(app.tray->on_menu_event);
  // Clearing the log leaves only what the menu handler itself does for the comparison.
  app.log.clear();
  app.tray->on_menu_event(app, "quit");
  EXPECT_EQ(app.actions(), (Log{"exit(0)"}));
}

// There are two ways to fail. An error from add_tray_icon is passed through unchanged, and nothing
// is shown after it. An empty default icon fails before add_tray_icon is called at all, with an
// error that mentions "icon".
TEST(ShellSetup, FailsWithoutShowingAnythingWhenTheTrayCannotBeMadeOrHasNoIcon) {
  FakeApp app;
  app.tray_result = make_error("no tray for you");
  auto failed = setup_app(app, test_context(), {"corvane"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no tray for you");
  EXPECT_EQ(app.actions(), (Log{"add_tray_icon"}));

  AppContext without_icon = test_context();
  without_icon.default_icon = {};
  FakeApp other;
  auto no_icon = setup_app(other, without_icon, {"corvane"});
  ASSERT_FALSE(no_icon.ok());
  EXPECT_NE(no_icon.error().find("icon"), std::string::npos) << no_icon.error();
  EXPECT_TRUE(other.actions().empty());
}

// A failing step does not stop the next one: all three are attempted and logged. Without a main
// window nothing happens except the look-up, which actions() hides.
TEST(ShellWindow, ShowTriesEveryStepInOrderWhateverFails) {
  FakeApp app;
  app.main->failing = {"show", "unminimize", "set_focus"};
  show_main_window(app);
  EXPECT_EQ(app.actions(), (Log{"main.show", "main.unminimize", "main.set_focus"}));

  FakeApp without_window;
  without_window.main.reset();
  show_main_window(without_window);
  EXPECT_EQ(without_window.actions(), Log{});
}

// close_prevented is set only when hide succeeded. When hide fails, the event stays unprevented,
// so the close goes through. Every other event kind causes no action and is never prevented.
TEST(ShellWindow, CloseRequestHidesAndIsCancelledOnlyWhenHidingWorked) {
  FakeApp app;
  platform::WindowEvent close{platform::WindowEventKind::close_requested};
  handle_window_event(app, *app.main, close);
  EXPECT_TRUE(close.close_prevented);
  EXPECT_EQ(app.actions(), (Log{"main.hide"}));

  app.log.clear();
  app.main->failing = {"hide"};
  platform::WindowEvent refused{platform::WindowEventKind::close_requested};
  handle_window_event(app, *app.main, refused);
  EXPECT_FALSE(refused.close_prevented);

  app.log.clear();
  for (auto kind : {platform::WindowEventKind::focused, platform::WindowEventKind::unfocused,
                    platform::WindowEventKind::moved_or_resized, platform::WindowEventKind::state_changed,
                    platform::WindowEventKind::destroyed}) {
    platform::WindowEvent other{kind};
    handle_window_event(app, *app.main, other);
    EXPECT_FALSE(other.close_prevented);
  }
  EXPECT_EQ(app.actions(), Log{});
}

// Menu ids are compared exactly. Any change in letter case, a trailing blank, an empty id or an
// unknown id does nothing at all.
TEST(ShellTray, MenuIdsAreMatchedWholeAndCaseSensitive) {
  struct Case {
    const char* id;
    Log actions;
  };
  const Case cases[] = {
      {"open", {"main.show", "main.unminimize", "main.set_focus"}},
      {"quit", {"exit(0)"}},
      {"Open", {}},
      {"QUIT", {}},
      {"quit ", {}},
      {"", {}},
      {"close", {}},
  };
  for (const auto& c : cases) {
    FakeApp app;
    on_tray_menu_event_once(app, c.id);
    EXPECT_EQ(app.actions(), c.actions) << c.id;
  }
}

// A second launch ignores its arguments and its working directory, even "--background". Each call
// brings the window forward once, so two calls give the three steps twice.
TEST(ShellSecondInstance, BringsTheWindowForwardWhateverItsArguments) {
  FakeApp app;
  on_second_instance_once(app, {"corvane", "--background"}, "/tmp/elsewhere");
  on_second_instance_once(app, {}, "");
  const Log forward{"main.show", "main.unminimize", "main.set_focus"};
  Log twice = forward;
  twice.insert(twice.end(), forward.begin(), forward.end());
  EXPECT_EQ(app.actions(), twice);
}

// One page call through the bridge; the reply and what reached the dispatcher.
struct Outcome {
  std::optional<platform::PageReply> reply;
  // Counts calls to respond, so a test can detect both a missing reply and a double one.
  int replies = 0;
  std::vector<Call> dispatched;
};

// Builds a page call whose respond callback and dispatcher write into `outcome`. The defaults are
// the app's own page address and the "main" window, which the bridge accepts.
Outcome call_page(FakeApp& app, std::string name, json::Value args = json::Value::object(),
                  std::string page = "corvane://app/index.html", std::string window = "main") {
  Outcome outcome;
  platform::PageCall call;
  call.window_label = std::move(window);
  call.page_uri = std::move(page);
  call.name = std::move(name);
  call.args = std::move(args);
  call.respond = [&outcome](platform::PageReply reply) {
    outcome.reply = std::move(reply);
    ++outcome.replies;
  };
  // The dispatcher only records the Call and does not run it, so no reply arrives until a test
  // calls the recorded respond itself.
  handle_page_call(app, test_context(), std::move(call), [&outcome](Call c) { outcome.dispatched.push_back(std::move(c)); });
  return outcome;
}

json::Value url_args(const std::string& url) {
  return json::Value::object({{"url", json::Value::string(url)}});
}

// A dispatched command does not answer by itself; the reply arrives only through the dispatcher's
// respond. A success body is compact JSON, e.g. {"pids":[42]}, and a failure body is the message
// text as given.
TEST(ShellBridge, CommandsFromTheOwnPageGoToTheDispatcherAndItsReplyComesBack) {
  FakeApp app;
  auto outcome = call_page(app, "toggle_protected", json::Value::object({{"pid", json::Value::unsigned_integer(42)}}));
  ASSERT_EQ(outcome.dispatched.size(), 1u);
  EXPECT_EQ(outcome.dispatched[0].name, "toggle_protected");
  EXPECT_EQ(json::write_compact(outcome.dispatched[0].args), "{\"pid\":42}");
  EXPECT_EQ(outcome.replies, 0);

  outcome.dispatched[0].respond(Reply::success(json::Value::object({{"pids", json::Value::array({json::Value::unsigned_integer(42)})}})));
  ASSERT_EQ(outcome.replies, 1);
  EXPECT_TRUE(outcome.reply->ok);
  EXPECT_EQ(outcome.reply->body, "{\"pids\":[42]}");

  auto failing = call_page(app, "tail_log");
  ASSERT_EQ(failing.dispatched.size(), 1u);
  failing.dispatched[0].respond(Reply::failure("arquivo não encontrado"));
  ASSERT_TRUE(failing.reply.has_value());
  EXPECT_FALSE(failing.reply->ok);
  EXPECT_EQ(failing.reply->body, "arquivo não encontrado");
}

// A call from a foreign page, or from the own page in a window other than "main", is refused
// before anything runs. Nothing is dispatched and the app does nothing; there is exactly one
// reply, containing "not allowed". This holds for dispatched commands and shell services alike.
TEST(ShellBridge, EveryCallFromAnotherPageOrWindowIsRefusedBeforeAnythingRuns) {
  for (const char* name : {"list_processes", "kill_processes", "load_api_key", "window.minimize", "app.version",
                           "opener.open_url"}) {
    for (auto [page, window] : {std::pair{"https://example.com/", "main"}, std::pair{"about:blank", "main"},
                                std::pair{"corvane://app/index.html", "other"}}) {
      FakeApp app;
      auto outcome = call_page(app, name, url_args("https://example.com/"), page, window);
      EXPECT_TRUE(outcome.dispatched.empty()) << name << " " << page;
      ASSERT_EQ(outcome.replies, 1) << name << " " << page;
      EXPECT_FALSE(outcome.reply->ok);
      EXPECT_NE(outcome.reply->body.find("not allowed"), std::string::npos) << outcome.reply->body;
      EXPECT_TRUE(app.actions().empty()) << name << " " << page;
    }
  }
}

// The five window operations act on the main window and reply "null"; internal_toggle_maximize
// does the same as toggle_maximize. app.version replies with the version as a JSON string. Names
// outside the list are refused as "not allowed", while known but unsupported ones are "not
// available". A dotted name with an empty half is refused. None of these calls reaches the
// dispatcher.
TEST(ShellBridge, ShellServicesOfThePageAreCheckedAndPerformed) {
  struct Case {
    const char* name;
    Log actions;
    bool ok;
    const char* body;  // the reply's JSON, or a piece of the error text
  };
  const Case cases[] = {
      {"window.minimize", {"main.minimize"}, true, "null"},
      {"window.toggle_maximize", {"main.toggle_maximize"}, true, "null"},
      {"window.internal_toggle_maximize", {"main.toggle_maximize"}, true, "null"},
      {"window.close", {"main.request_close"}, true, "null"},
      {"window.start_dragging", {"main.start_dragging"}, true, "null"},
      {"app.version", {}, true, "\"0.2.0\""},
      {"window.set_always_on_top", {}, false, "window.set_always_on_top not allowed"},
      {"fs.read_file", {}, false, "fs.read_file not allowed"},
      {"window.set_size", {}, false, "window.set_size is not available"},
      {"dialog.message", {}, false, "dialog.message is not available"},
      {"window.", {}, false, "not allowed"},
      {".minimize", {}, false, "not allowed"},
  };
  for (const auto& c : cases) {
    FakeApp app;
    auto outcome = call_page(app, c.name);
    EXPECT_TRUE(outcome.dispatched.empty()) << c.name;
    ASSERT_EQ(outcome.replies, 1) << c.name;
    EXPECT_EQ(outcome.reply->ok, c.ok) << c.name << ": " << outcome.reply->body;
    if (c.ok) {
      EXPECT_EQ(outcome.reply->body, c.body) << c.name;
    } else {
      EXPECT_NE(outcome.reply->body.find(c.body), std::string::npos) << c.name << ": " << outcome.reply->body;
    }
    EXPECT_EQ(app.actions(), c.actions) << c.name;
  }

  // A window operation that fails answers with its error.
  FakeApp app;
  // The failing operation's own error text becomes the reply body unchanged.
  app.main->failing = {"minimize"};
  auto failed = call_page(app, "window.minimize");
  ASSERT_TRUE(failed.reply.has_value());
  EXPECT_FALSE(failed.reply->ok);
  EXPECT_EQ(failed.reply->body, "minimize failed");
}

// An http address on localhost is accepted and passed to open_url unchanged. The file and
// javascript schemes, a bare word starting with a dash, and http without a host are all refused
// without calling open_url. Arguments with no url, a url that is not a string, or arguments that
// are not an object are refused with an error that mentions "url".
TEST(ShellBridge, TheOpenerOpensOnlyAllowedAddresses) {
  {
    FakeApp app;
    auto outcome = call_page(app, "opener.open_url", url_args("http://localhost:5173"));
    ASSERT_TRUE(outcome.reply.has_value());
    EXPECT_TRUE(outcome.reply->ok) << outcome.reply->body;
    EXPECT_EQ(app.actions(), (Log{"open_url(http://localhost:5173)"}));
  }
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "-x", "http://"}) {
    FakeApp app;
    auto outcome = call_page(app, "opener.open_url", url_args(url));
    ASSERT_TRUE(outcome.reply.has_value());
    EXPECT_FALSE(outcome.reply->ok) << url;
    EXPECT_TRUE(app.actions().empty()) << url;
  }
  for (const auto& args : {json::Value::object(), json::Value::object({{"url", json::Value::unsigned_integer(5)}}),
                           json::Value::string("http://x")}) {
    FakeApp app;
    auto outcome = call_page(app, "opener.open_url", args);
    ASSERT_TRUE(outcome.reply.has_value());
    EXPECT_FALSE(outcome.reply->ok) << json::write_compact(args);
    EXPECT_NE(outcome.reply->body.find("url"), std::string::npos) << outcome.reply->body;
    EXPECT_TRUE(app.actions().empty());
  }
}

}  // namespace
}  // namespace corvane
