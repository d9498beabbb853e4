/*
 * Hosts the application's page in a GTK window with a WebKit view, and answers what that page asks
 * of the program. Pages under the program's own scheme are served from memory through a callback.
 * An injected bridge script sends each page call through one script message handler, which parses
 * it into a PageCall whose reply a PendingReply returns exactly once, on the main thread.
 * Frameless resizable windows find resize edges and cursors from the pointer position, and
 * navigation is kept to the program's own pages. Two shutdown helpers pump the main loop: one
 * waits for page storage writes to finish, the other for the engine's helper processes to end.
 */
#include "platform/linux/gui/web_window.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "common/json.h"
#include "common/text.h"
#include "platform/linux/gui/x11.h"
#include "platform/linux/proc_file.h"

namespace corvane::platform {

std::string own_page_address(std::string_view page) {
  while (page.starts_with('/')) page.remove_prefix(1);
  return std::string(gtk::kOwnScheme) + "://" + gtk::kOwnHost + "/" + std::string(page);
}

namespace gtk {

namespace {

constexpr const char* kHandlerName = "corvane";
// Width in pixels of the band along each side of the view where a press starts a resize; edge_at
// uses it.
constexpr double kResizeBorder = 5;

// Installed in the page's main frame before any of its scripts runs: the page's only door to the
// program. Each call goes out as one JSON text and comes back as {"ok":true,"value":...} or
// {"ok":false,"error":"..."}; a refusal rejects with the error text itself.
constexpr const char* kBridgeScript = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.corvane;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const invoke = (name, args) => {
    let message;
    try {
      message = JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return post(message).then((text) => {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  };
  Object.defineProperty(window, '__CORVANE__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";

using ServeFunction = std::function<std::optional<PageFile>(std::string_view)>;

// The string is moved onto the heap and the GBytes takes ownership, freeing it when its last
// reference goes. Stream and response references are dropped right after being handed on, because
// each receiver keeps its own reference.
void finish_with(WebKitURISchemeRequest* request, guint status, const char* content_type, std::string bytes) {
  auto* owned = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  const auto size = static_cast<gint64>(g_bytes_get_size(data));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Requests under the application's own scheme: only its own host, answered from memory.
void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  // The ServeFunction registered in create_web_context, which lives until the scheme
  // registration's destroy notify runs.
  const auto& serve = *static_cast<ServeFunction*>(data);
  std::optional<PageFile> file;
  // G_URI_FLAGS_ENCODED_PATH keeps percent escapes in the path given to serve. An unparsable URI
  // leaves file empty, so it gets a 404.
  if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr)) {
    const bool own_host = g_strcmp0(g_uri_get_host(uri), kOwnHost) == 0 && g_uri_get_port(uri) == -1 &&
                          g_uri_get_userinfo(uri) == nullptr;
    if (own_host && serve) file = serve(g_uri_get_path(uri));
    g_uri_unref(uri);
  }
  // Every miss, including a null serve function, is answered with a plain-text 404 rather than
  // left unfinished.
  if (file) {
    finish_with(request, 200, file->content_type.c_str(), std::move(file->bytes));
  } else {
    finish_with(request, 404, "text/plain", "not found");
  }
}

// The reply to one page call: sent on the main thread whichever thread answers, exactly once.
class PendingReply {
 public:
  // Takes its own references to reply and context so both outlive the signal handler. The object
  // is shared through std::shared_ptr copies in PageCall::respond, so it lives as long as any
  // holder might still answer.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // If the last holder drops the call without answering, the page's promise still rejects with
  // this text. After a real reply, the sent_ flag turns this into a no-op.
  ~PendingReply() { deliver(PageReply{false, "the call ended without a reply"}); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void deliver(PageReply reply) {
    // exchange lets only the first deliver through, even when threads race; every later one,
    // including the destructor's, returns here.
    if (sent_.exchange(true)) return;
    // An ok body is inserted raw, so it must already be JSON text; an error is quoted. Body "42"
    // gives {"ok":true,"value":42}; error no gives {"ok":false,"error":"no"}.
    std::string envelope = reply.ok ? "{\"ok\":true,\"value\":" + reply.body + "}"
                                    : "{\"ok\":false,\"error\":" + json::quote(reply.body) + "}";
    // Both references move into the Job, and the fields are nulled so that this object no longer
    // holds them.
    auto* job = new Job{reply_, context_, decode_utf8_lossy(envelope)};
    reply_ = nullptr;
    context_ = nullptr;
    // With a null context this targets the default main context: it runs at once if the calling
    // thread owns that context, otherwise it is queued. destroy runs afterwards and drops the
    // references.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &Job::run, job, &Job::destroy);
  }

 private:
  struct Job {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::string text;

    // Returns G_SOURCE_REMOVE so the reply is sent once and the source goes away.
    static gboolean run(gpointer data) {
      auto* job = static_cast<Job*>(data);
      JSCValue* value = jsc_value_new_string(job->context, job->text.c_str());
      webkit_script_message_reply_return_value(job->reply, value);
      g_object_unref(value);
      return G_SOURCE_REMOVE;
    }
    static void destroy(gpointer data) {
      auto* job = static_cast<Job*>(data);
      webkit_script_message_reply_unref(job->reply);
      g_object_unref(job->context);
      delete job;
    }
  };

  std::atomic<bool> sent_{false};
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Maps a GdkWindowEdge from edge_at to a cursor name; the default branch covers the south-east
// edge.
const char* edge_cursor_name(int edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    default: return "se-resize";
  }
}

// Whether a process that this program started for the web engine (the network, web and GPU
// processes, named "WebKit..." by the engine) still runs. One that has ended but was not yet
// collected counts as ended.
bool web_engine_helpers_run() {
  // Children are matched by parent pid against this process. A failed opendir answers false, so
  // callers do not wait.
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool running = false;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    // Keeps only names that are all digits and do not start with 0, such as "1234"; "self", "0"
    // and "12a" are skipped, as is anything above the 32-bit range.
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || *end != '\0' || pid > UINT32_MAX) continue;
    linux_proc::StatFields stat;
    if (linux_proc::read_stat(static_cast<std::uint32_t>(pid), stat) && stat.parent_pid == self &&
        !linux_proc::has_ended(stat) && stat.name.starts_with("WebKit")) {
      // The first helper found settles the answer, so the scan stops there.
      running = true;
      break;
    }
  }
  ::closedir(proc);
  return running;
}

}  // namespace

// The counter is shared between the loop and the callbacks. Each callback owns a heap copy of the
// shared_ptr, so a callback that arrives after the deadline has passed and this function has
// returned still decrements live memory. Two views with a 500 ms limit return once both have
// answered, or after about 500 ms.
void settle_page_storage(const std::vector<WebKitWebView*>& views, std::chrono::milliseconds limit) {
  // The engine's storage process takes a page's storage requests in the order the page made them,
  // so the answer to this one (the names of its IndexedDB databases, which changes nothing) comes
  // after every write the page made before. It runs in a script world of its own, so nothing the
  // page defines stands in the way. A failure counts as an answer: then there is nothing to wait for.
  constexpr const char* kAfterEarlierWrites = "await indexedDB.databases(); return true;";
  auto pending = std::make_shared<int>(0);
  for (WebKitWebView* view : views) {
    ++*pending;
    // -1 means the body is NUL-terminated; "corvane-shell" names the separate script world.
    webkit_web_view_call_async_javascript_function(
        view, kAfterEarlierWrites, -1, nullptr, "corvane-shell", nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* left = static_cast<std::shared_ptr<int>*>(data);
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value != nullptr) g_object_unref(value);
          --**left;
          delete left;
        },
        new std::shared_ptr<int>(pending));
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The results arrive only through the default main context, so it is pumped without blocking,
  // with a 5 ms sleep between rounds.
  while (*pending > 0 && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5'000);
  }
}

// Polls every 10 ms while pumping the main loop, and returns once no helper is found or the limit
// has passed. A zero limit returns after the first check that finds a helper.
void wait_for_web_engine_end(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (web_engine_helpers_run()) {
    if (std::chrono::steady_clock::now() >= deadline) return;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10'000);
  }
}

// The caller owns the returned reference. Data and cache go to <user data
// dir>/<identifier>/webview and <user cache dir>/<identifier>/webview.
WebKitWebContext* create_web_context(const ShellSettings& settings) {
  // Website data (the page's local storage above all) lives on between runs, per user.
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), settings.identifier.c_str(), "webview", nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), settings.identifier.c_str(), "webview", nullptr);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                      "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // The serve function is copied onto the heap and freed by the destroy notify when the
  // registration ends.
  webkit_web_context_register_uri_scheme(context, kOwnScheme, serve_request, new ServeFunction(settings.serve_page_file),
                                         [](gpointer p) { delete static_cast<ServeFunction*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marked secure and CORS-enabled so the program's pages get a secure context and can make
  // cross-origin requests with it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kOwnScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kOwnScheme);
  return context;
}

// Every signal handler receives this, so a WebWindow must stay at one address until the destructor
// disconnects them. The bridge script and its handler are installed before the view is created and
// the page loaded, so the first document already has the bridge.
WebWindow::WebWindow(const WindowOptions& options, WebKitWebContext* context, const ShellSettings& settings,
                     WebWindowCallbacks callbacks)
    : label_(options.label),
      frameless_(!options.decorations),
      resizable_(options.resizable),
      is_own_page_(settings.is_own_page),
      callbacks_(std::move(callbacks)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.width, options.height);
  GdkGeometry hints{};
  hints.min_width = options.min_width;
  hints.min_height = options.min_height;
  // Only the minimum size is set from the hints; other GdkGeometry fields are ignored.
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_resizable(window, options.resizable);

  const auto& bg = options.background;
  GtkCssProvider* css = gtk_css_provider_new();
  // Alpha arrives as 0–255 and CSS needs 0–1: 128 becomes 0.5020.
  gchar* rule = g_strdup_printf("window { background-color: rgba(%u, %u, %u, %.4f); }", bg.red, bg.green, bg.blue,
                                bg.alpha / 255.0);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  g_free(rule);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  content_manager_ = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                             nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager_, script);
  webkit_user_script_unref(script);
  // Connected before registration so no message arrives without a handler.
  g_signal_connect(content_manager_, "script-message-with-reply-received::corvane", G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, kHandlerName, nullptr);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_manager_, nullptr));
  // Same colour as the window, so nothing of another colour shows before the page paints.
  GdkRGBA colour{bg.red / 255.0, bg.green / 255.0, bg.blue / 255.0, bg.alpha / 255.0};
  webkit_web_view_set_background_color(view_, &colour);
  WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
  // Developer tools only when a development server is in use.
  webkit_settings_set_enable_developer_extras(web_settings, !settings.dev_server_url.empty());
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  // The page is a list that changes a few times a second at most. Composited rendering keeps a
  // GL pipeline busy for every frame of its small animations (in software where there is no GPU,
  // as in virtual machines and remote desktops) and holds far more memory; painting only what
  // changed is enough here.
  webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_change), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_change), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  // A development server URL replaces the built-in page for every window.
  const std::string address = settings.dev_server_url.empty() ? own_page_address(options.page) : settings.dev_server_url;
  webkit_web_view_load_uri(view_, address.c_str());
  if (options.visible) gtk_widget_show(window_);
}

// If the window was already destroyed, on_destroy has disconnected it and nulled window_ and
// view_, so only the content manager, whose reference came from _new, is left to release.
WebWindow::~WebWindow() {
  g_signal_handlers_disconnect_by_data(content_manager_, this);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  g_object_unref(content_manager_);
}

Status WebWindow::dead() const { return make_error("the window " + label_ + " no longer exists"); }

Status WebWindow::show() {
  if (!alive()) return dead();
  gtk_widget_show(window_);
  return ok_status();
}

Status WebWindow::hide() {
  if (!alive()) return dead();
  gtk_widget_hide(window_);
  return ok_status();
}

Status WebWindow::minimize() {
  if (!alive()) return dead();
  gtk_window_iconify(GTK_WINDOW(window_));
  return ok_status();
}

Status WebWindow::unminimize() {
  if (!alive()) return dead();
  gtk_window_deiconify(GTK_WINDOW(window_));
  return ok_status();
}

Status WebWindow::toggle_maximize() {
  if (!alive()) return dead();
  if (!resizable_) return make_error("the window " + label_ + " is not resizable");
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
  return ok_status();
}

// A hidden window is refused rather than shown.
Status WebWindow::set_focus() {
  if (!alive()) return dead();
  if (!gtk_widget_get_visible(window_)) return make_error("the window " + label_ + " is hidden");
  // The X server's current time counts as a user action, so the window manager's focus-stealing
  // prevention lets the window come to the front.
  gtk_window_present_with_time(GTK_WINDOW(window_), server_time_for(gtk_widget_get_window(window_)));
  return ok_status();
}

// Uses the press that on_button_press recorded last, and only for the left button.
Status WebWindow::start_dragging() {
  if (!alive()) return dead();
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (gdk_window == nullptr || last_press_.button != 1) return make_error("no pointer button is pressed on the window");
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
  GdkModifierType state{};
  gdk_window_get_device_position(gdk_window, gdk_seat_get_pointer(seat), nullptr, nullptr, &state);
  // The button was already released: a drag would start without a button to end it.
  if ((state & GDK_BUTTON1_MASK) == 0) return ok_status();
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_.button), static_cast<gint>(last_press_.x_root),
                             static_cast<gint>(last_press_.y_root), last_press_.time);
  return ok_status();
}

Status WebWindow::request_close() {
  if (!alive()) return dead();
  gtk_window_close(GTK_WINDOW(window_));
  return ok_status();
}

bool WebWindow::is_visible() const { return alive() && gtk_widget_get_visible(window_); }

// Only frameless, resizable windows that are neither maximized nor fullscreen have edges. In an
// 800×600 view, (2,300) is WEST, (798,598) is SOUTH_EAST, and (400,300) gives -1; the right band
// starts at x=795.
int WebWindow::edge_at(double x, double y) const {
  if (!frameless_ || !resizable_ || maximized_) return -1;
  const double width = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
  const double height = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
  const bool left = x < kResizeBorder;
  const bool right = x >= width - kResizeBorder;
  const bool top = y < kResizeBorder;
  const bool bottom = y >= height - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return -1;
}

// TRUE stops the close. Without a callback, or when it returns false, the window closes.
gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  return w->callbacks_.on_close_request && w->callbacks_.on_close_request() ? TRUE : FALSE;
}

// Disconnects and nulls window_ and view_, which the destructor and on_script_message check, so
// nothing later touches the destroyed widgets.
void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  g_signal_handlers_disconnect_by_data(w->view_, w);
  g_signal_handlers_disconnect_by_data(w->window_, w);
  w->window_ = nullptr;
  w->view_ = nullptr;
  if (w->callbacks_.on_event) w->callbacks_.on_event(WindowEventKind::destroyed);
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  // Fullscreen counts as maximized too, which turns resize edges off.
  w->maximized_ = (event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
  if (w->callbacks_.on_event) w->callbacks_.on_event(WindowEventKind::state_changed);
  return FALSE;
}

gboolean WebWindow::on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (w->callbacks_.on_event) w->callbacks_.on_event(event->in ? WindowEventKind::focused : WindowEventKind::unfocused);
  return FALSE;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (w->callbacks_.on_event) w->callbacks_.on_event(WindowEventKind::moved_or_resized);
  return FALSE;
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  // Every press is recorded, including double clicks and other buttons, before filtering, so
  // start_dragging can see the latest one.
  w->last_press_ = Press{event->button, event->x_root, event->y_root, event->time};
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  const int edge = w->edge_at(event->x, event->y);
  if (edge < 0) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(w->window_), static_cast<GdkWindowEdge>(edge), static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  // TRUE keeps a press that started a resize away from the page.
  return TRUE;
}

gboolean WebWindow::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  const int edge = w->edge_at(event->x, event->y);
  // Returning FALSE lets WebKit apply the page's cursor.
  if (edge < 0) return FALSE;  // the page sets its own cursor
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), edge_cursor_name(edge));
  gdk_window_set_cursor(gdk_window, cursor);
  // gdk_cursor_new_from_name gives null for a name the theme lacks; setting null restores the
  // default cursor.
  if (cursor != nullptr) g_object_unref(cursor);
  return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  // Response decisions keep WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // No new windows, and no navigation away from the application's own pages, in any frame.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // New-window actions, requests with no URI, and every navigation when no is_own_page check is
  // set are all refused.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || !w->is_own_page_ ||
      !w->is_own_page_(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Returning null refuses every new web view the page asks for.
GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Returning TRUE tells WebKit the reply will come later through PendingReply. respond can be
// copied and called from any thread.
gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  PageCall call;
  call.window_label = w->label_;
  if (w->view_ != nullptr) {
    if (const gchar* uri = webkit_web_view_get_uri(w->view_)) call.page_uri = uri;
  }
  call.respond = [pending](PageReply page_reply) { pending->deliver(std::move(page_reply)); };

  if (!jsc_value_is_string(value)) {
    call.respond(PageReply{false, "invalid call: the message is not a JSON text"});
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  auto parsed = json::parse(text != nullptr ? text : "");
  g_free(text);
  const json::Value* name = parsed ? parsed.value().find("name") : nullptr;
  // Anything but an object with a string "name" is rejected before the callback sees it.
  if (!parsed || !parsed.value().is_object() || name == nullptr || !name->is_string()) {
    call.respond(PageReply{false, "invalid call: expected {\"name\": text, \"args\": object}"});
    return TRUE;
  }
  call.name = name->text();
  const json::Value* args = parsed.value().find("args");
  // A missing "args" becomes an empty object; a present one is passed on as it is, whatever its
  // type.
  call.args = args != nullptr ? *args : json::Value::object();
  if (w->callbacks_.on_page_call) {
    w->callbacks_.on_page_call(std::move(call));
  } else {
    // With no page-call callback, every call is refused by name.
    call.respond(PageReply{false, call.name + " not allowed"});
  }
  return TRUE;
}

void WebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // The page's process crashed or ran out of memory: load the page again rather than stay blank.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
}

}  // namespace gtk

}  // namespace corvane::platform
