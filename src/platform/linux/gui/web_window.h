#pragma once
// A GTK window hosting one WebKit web view: frameless with resize edges when so configured, the
// page served from the application's own scheme (or a development server), navigation kept on the
// application's own pages, and the page's bridge `window.__CORVANE__.invoke`.

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/window_shell.h"

namespace corvane::platform::gtk {

// The scheme and host under which the embedded page is served ("corvane://app/...").
inline constexpr const char* kOwnScheme = "corvane";
inline constexpr const char* kOwnHost = "app";

// The web context shared by the windows: persistent website data (local storage) under the user's
// data folder, the application's own scheme and its security settings.
WebKitWebContext* create_web_context(const ShellSettings& settings);

// Waits until what the pages of `views` have stored so far (local storage above all) has been
// taken in by the web engine's storage process, at most `limit`, running the main loop meanwhile:
// each page makes one more storage request, which that process answers only after the page's
// earlier writes.
void settle_page_storage(const std::vector<WebKitWebView*>& views, std::chrono::milliseconds limit);

// Waits until the web engine's helper processes that this program started have ended, at most
// `limit`, running the main loop meanwhile. Called at the end, once every web view and the web
// context are gone: the helpers then end on their own after writing what the pages stored.
void wait_for_web_engine_end(std::chrono::milliseconds limit);

struct WebWindowCallbacks {
  // A close request; returns true when the close is cancelled (the window stays alive).
  std::function<bool()> on_close_request;
  std::function<void(WindowEventKind)> on_event;
  std::function<void(PageCall)> on_page_call;
};

class WebWindow final : public Window {
 public:
  WebWindow(const WindowOptions& options, WebKitWebContext* context, const ShellSettings& settings,
            WebWindowCallbacks callbacks);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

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

  // False once GTK has destroyed the window (a close that was not cancelled).
  bool alive() const { return window_ != nullptr; }
  // The window's web view; nullptr once the window is gone.
  WebKitWebView* view() const { return view_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

  Status dead() const;
  // The resize edge under a point of the web view, or -1 when the point is not near an edge.
  int edge_at(double x, double y) const;

  std::string label_;
  bool frameless_ = false;
  bool resizable_ = true;
  bool maximized_ = false;
  std::function<bool(std::string_view)> is_own_page_;
  WebWindowCallbacks callbacks_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  // The last press of a pointer button on the page, for start_dragging.
  struct Press {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
  } last_press_;
};

}  // namespace corvane::platform::gtk
