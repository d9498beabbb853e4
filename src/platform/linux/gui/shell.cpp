// The window shell on Linux: a GApplication on the session bus keyed by the application
// identifier gives the single instance (a later launch hands its command line to the running
// instance and ends with the status that instance answers), GTK 3 windows with WebKitGTK web views
// show the page, and the tray icon is a StatusNotifierItem (see tray.cpp).

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <vector>

#include "common/os_error.h"
#include "platform/linux/gui/image.h"
#include "platform/linux/gui/tray.h"
#include "platform/linux/gui/web_window.h"
#include "platform/opener.h"
#include "platform/window_shell.h"

namespace corvane::platform {

namespace {

constexpr int kStartupFailure = 101;

// How long the end of the program waits for the web engine's helper processes, which write what
// the page stored (its local storage) as they end.
constexpr auto kWebEngineFinishLimit = std::chrono::seconds(5);

// GLib reads options of its own among the arguments an application hands it: with
// "--gapplication-service" the program would become a D-Bus service that shows no window and no
// tray icon. The program's arguments are its own, so each one after the program path goes to GLib
// behind a mark that no option begins with, and the receiving side takes the mark off again.
constexpr char kArgumentMark = '+';

std::vector<std::string> marked_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> marked;
  marked.reserve(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) marked.push_back(i == 0 ? arguments[i] : kArgumentMark + arguments[i]);
  return marked;
}

// The arguments of a launch handed over by another copy of this program, marks taken off.
std::vector<std::string> unmarked_arguments(gchar** argv, gint argc) {
  std::vector<std::string> arguments;
  for (gint i = 0; i < argc; ++i) {
    std::string argument = argv[i] != nullptr ? argv[i] : "";
    if (i > 0 && !argument.empty() && argument.front() == kArgumentMark) argument.erase(0, 1);
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string program_name(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments.front().empty()) return "corvane";
  const std::string& path = arguments.front();
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class ShellApp final : public App {
 public:
  ShellApp(GApplication* application, ShellSettings settings, ShellHooks hooks, std::string name)
      : application_(application), settings_(std::move(settings)), hooks_(std::move(hooks)), name_(std::move(name)) {}

  // The end of the program keeps what the pages stored (a change of column widths just before
  // "Sair" included). The web engine's storage process takes a page's writes in on its own time and
  // commits them a moment later or when it is shut down in order; its helper processes die with
  // this one. So, each step bounded in time: first the pages' writes are known to be taken in, then
  // the web views and their context are let go while the program still runs, so the engine shuts
  // its helpers down in order, and the program waits for them to end.
  ~ShellApp() override {
    trays_.clear();
    std::vector<WebKitWebView*> views;
    for (const auto& each : windows_) {
      if (each->alive() && each->view() != nullptr) views.push_back(each->view());
    }
    gtk::settle_page_storage(views, kWebEngineFinishLimit);
    windows_.clear();
    if (context_ != nullptr) g_object_unref(context_);
    gtk::wait_for_web_engine_end(kWebEngineFinishLimit);
  }

  Window* window(std::string_view label) override {
    for (const auto& each : windows_) {
      if (each->label() == label && each->alive()) return each.get();
    }
    return nullptr;
  }

  Status add_tray_icon(TrayIconOptions options) override {
    auto handler = std::move(options.on_menu_event);
    auto tray = gtk::Tray::create(g_application_get_dbus_connection(application_),
                                  settings_.identifier + "-tray-" + std::to_string(trays_.size() + 1), options.image,
                                  std::move(options.tooltip), std::move(options.menu),
                                  [this, handler](const std::string& id) {
                                    if (handler) handler(*this, id);
                                  });
    if (!tray) return make_error(tray.error());
    trays_.push_back(std::move(tray).value());
    return ok_status();
  }

  Status open_url(const std::string& url) override { return platform::open_url(url); }

  void exit(int code) override {
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    g_application_quit(application_);
  }

  int exit_code() const { return exit_code_; }

  // The first launch: the windows (hidden when so configured), then the setup hook.
  void start() {
    g_application_hold(application_);
    if (GdkPixbuf* icon = gtk::pixbuf_from_image(settings_.default_icon)) {
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
    context_ = gtk::create_web_context(settings_);
    for (const auto& options : settings_.windows) {
      windows_.push_back(std::make_unique<gtk::WebWindow>(options, context_, settings_, callbacks_for(options.label)));
    }
    if (!hooks_.setup) return;
    if (auto set_up = hooks_.setup(*this); !set_up) {
      std::cerr << name_ << ": setting up the application failed: " << set_up.error() << '\n';
      exit(kStartupFailure);
    }
  }

  void second_instance(std::vector<std::string> arguments, std::string working_folder) {
    if (hooks_.on_second_instance && !exiting_) hooks_.on_second_instance(*this, std::move(arguments), std::move(working_folder));
  }

 private:
  gtk::WebWindowCallbacks callbacks_for(const std::string& label) {
    gtk::WebWindowCallbacks callbacks;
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

  GApplication* application_;
  ShellSettings settings_;
  ShellHooks hooks_;
  std::string name_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<gtk::WebWindow>> windows_;
  std::vector<std::unique_ptr<gtk::Tray>> trays_;
  bool exiting_ = false;
  int exit_code_ = 0;
};

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto* shell = static_cast<ShellApp*>(data);
  if (!g_application_command_line_get_is_remote(command_line)) {
    shell->start();
    return 0;
  }
  // A later launch: its arguments and folder are handed over; it ends with the status 0.
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments = unmarked_arguments(argv, argc);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  shell->second_instance(std::move(arguments), cwd != nullptr ? cwd : "");
  return 0;
}

// An activation from outside (a desktop launcher over D-Bus) counts as a later launch.
void on_activate(GApplication*, gpointer data) { static_cast<ShellApp*>(data)->second_instance({}, ""); }

// The session's request to end (logout, a terminal's Ctrl+C or hang-up, `kill`) ends the program as
// "Sair" does, through its own clean-up, instead of cutting it off.
gboolean on_end_signal(gpointer data) {
  static_cast<ShellApp*>(data)->exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

Status run_on_new_thread(std::size_t stack_bytes, std::string_view name, const std::function<void()>& body) {
  struct Job {
    const std::function<void()>* body;
    std::string name;
  } job{&body, std::string(name.substr(0, 15))};  // thread names hold at most 15 bytes

  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) return make_error(os_error_text(code));
  int code = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (code == 0) {
    code = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
          auto* job = static_cast<Job*>(data);
          pthread_setname_np(pthread_self(), job->name.c_str());
          (*job->body)();
          return nullptr;
        },
        &job);
  }
  pthread_attr_destroy(&attributes);
  if (code != 0) return make_error(os_error_text(code));
  pthread_join(thread, nullptr);
  return ok_status();
}

int run_window_shell(ShellSettings settings, ShellHooks hooks, std::vector<std::string> arguments) {
  const std::string name = program_name(arguments);
  if (!g_application_id_is_valid(settings.identifier.c_str())) {
    std::cerr << name << ": running the application failed: invalid application identifier " << settings.identifier
              << '\n';
    return kStartupFailure;
  }
  std::vector<std::string> for_glib = marked_arguments(arguments);
  std::vector<char*> argv;
  for (auto& argument : for_glib) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(for_glib.size());

  GApplication* application = g_application_new(settings.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    std::cerr << name << ": running the application failed: " << (error != nullptr ? error->message : "unknown error")
              << '\n';
    if (error != nullptr) g_error_free(error);
    g_object_unref(application);
    return kStartupFailure;
  }

  if (g_application_get_is_remote(application)) {
    // Another instance runs: it gets this launch's arguments and working folder; no window and no
    // tray icon exist here, and the status is the running instance's answer.
    int status = g_application_run(application, argc, argv.data());
    g_object_unref(application);
    return status;
  }

  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << name << ": running the application failed: cannot open the display" << '\n';
    g_object_unref(application);
    return kStartupFailure;
  }

  int exit_code = 0;
  {
    ShellApp shell(application, std::move(settings), std::move(hooks), name);
    g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), &shell);
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), &shell);
    std::vector<guint> end_signals;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      end_signals.push_back(g_unix_signal_add(signal_number, on_end_signal, &shell));
    }
    g_application_run(application, argc, argv.data());
    for (guint source : end_signals) g_source_remove(source);
    g_signal_handlers_disconnect_by_data(application, &shell);
    exit_code = shell.exit_code();
  }
  g_object_unref(application);
  return exit_code;
}

}  // namespace corvane::platform
