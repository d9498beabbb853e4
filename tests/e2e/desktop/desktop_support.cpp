/*
 * Starts the program under test and other tools as child processes, inspects X11 windows through
 * xdotool, xprop and Xlib, and serves a StatusNotifierWatcher on the session bus. Program spawns
 * with its stdout and stderr going to files, then reaps the child with waitpid and keeps the exit
 * status so later queries answer without waiting again. run_command captures a tool's stdout
 * through a pipe, and the window helpers cut fields out of that text. TrayWatcher holds two bus
 * connections: one whose watcher object is dispatched in a private GMainContext run by its own
 * thread, recording registrations under a mutex, and one for the tests' blocking calls into items
 * and their menus.
 */
#include "desktop_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

// Last: Xlib defines names such as Status and None.
#include <X11/Xlib.h>

// The parent's environment, copied into each Program's child and passed unchanged to run_command's
// child.
extern char** environ;

namespace corvane::desktop {

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The pointers point into the strings' own buffers and end with nullptr as argv and envp require,
// so `strings` must outlive the spawn call and stay unchanged until then.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Introspection data for the one interface that is registered; the vtable below answers its
// methods and properties, and nothing in this file emits its signals.
constexpr const char* kWatcherXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

// Opens a connection of its own rather than a shared one, so it dispatches in whatever context is
// thread-default at this moment; failures are reported as non-fatal test failures and give
// nullptr.
GDBusConnection* new_session_connection() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    ADD_FAILURE() << "no session bus: " << error->message;
    g_error_free(error);
    return nullptr;
  }
  // The flags make it authenticate as a client and register with the bus as a message-bus
  // connection.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (connection == nullptr) {
    ADD_FAILURE() << "cannot connect to the session bus: " << error->message;
    g_error_free(error);
  }
  return connection;
}

}  // namespace

Program::Program(std::vector<std::string> argv, std::map<std::string, std::optional<std::string>> environment,
                 std::filesystem::path output_folder, std::filesystem::path cwd) {
  // The pid and a per-process counter keep output files apart across Programs and across test
  // processes sharing the folder, e.g. "program-4242-3.out".
  static int counter = 0;
  const std::string stem = "program-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  stdout_path_ = output_folder / (stem + ".out");
  stderr_path_ = output_folder / (stem + ".err");

  // Inherited entries whose name is a key of `environment` are dropped; keys with a value are
  // added back, keys with nullopt stay unset. Example: {"DISPLAY": ":99", "LANG": nullopt}
  // replaces DISPLAY and removes LANG.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (environment.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : environment) {
    if (value) env.push_back(name + "=" + *value);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null so the child never waits on a terminal; output files are created
  // or truncated with mode 0600.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // An empty `cwd` leaves the child in the parent's working directory.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  auto args = pointers(argv);
  auto envp = pointers(env);
  // posix_spawn does not search PATH, so argv[0] must be a path; it returns an error number
  // instead of setting errno. On failure pid_ becomes -1 so running() is false and the destructor
  // does nothing.
  int code = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (code != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(code);
  }
}

Program::~Program() {
  // Only a still-running child is killed, then reaped for up to 10 seconds so it does not linger
  // as a zombie.
  if (pid_ > 0 && running()) {
    ::kill(pid_, SIGKILL);
    wait_exit(std::chrono::seconds(10));
  }
}

bool Program::running() {
  // Once reaped, the status is cached, since waitpid on an already reaped pid would fail. A
  // waitpid error returns false with status_ left empty.
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  return done == 0;
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds limit) {
  // Gives nullopt if the limit passes, and also if running() turned false through a waitpid error.
  poll_until([this] { return !running(); }, limit);
  return status_;
}

std::string Program::stdout_text() const { return read_text(stdout_path_); }
std::string Program::stderr_text() const { return read_text(stderr_path_); }

CommandOutput run_command(const std::vector<std::string>& argv) {
  CommandOutput result;
  int pipe_fds[2];
  // O_CLOEXEC keeps the pipe ends out of the child except the copy dup'd onto fd 1; the parent
  // closes its write end right after spawning so read() sees end of file once the child exits. A
  // failing pipe2 returns exit code -1 and no output.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> copy = argv;
  auto args = pointers(copy);
  pid_t pid = -1;
  // posix_spawnp searches PATH, so bare tool names like "xdotool" work.
  int code = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (code != 0) {
    ::close(pipe_fds[0]);
    ADD_FAILURE() << "cannot run " << argv[0] << ": " << std::strerror(code);
    return result;
  }
  char buffer[4096];
  // EINTR retries the read; any other error ends it like end of file.
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  // Retries only on EINTR; a death by signal is reported as exit code -1.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// xdotool prints one decimal id per line; blank lines are skipped, and no match gives an empty
// vector.
std::vector<std::string> find_windows(const std::string& name_pattern, bool only_visible) {
  std::vector<std::string> argv{"xdotool", "search"};
  if (only_visible) argv.push_back("--onlyvisible");
  argv.insert(argv.end(), {"--name", name_pattern});
  std::vector<std::string> ids;
  std::istringstream lines(run_command(argv).out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

std::string window_property(const std::string& window, const std::string& property) {
  return run_command({"xprop", "-id", window, property}).out;
}

// Expects a line such as "  Geometry: 800x600"; 10 is the length of "Geometry: ". Without a
// following newline the rest of the output is taken.
std::string window_size(const std::string& window) {
  std::string out = run_command({"xdotool", "getwindowgeometry", window}).out;
  auto at = out.find("Geometry: ");
  if (at == std::string::npos) return {};
  auto end = out.find('\n', at);
  return out.substr(at + 10, end - at - 10);
}

// Expects "  Position: 10,20 (screen: 0)"; the value ends at the space before "(screen".
std::string window_position(const std::string& window) {
  std::string out = run_command({"xdotool", "getwindowgeometry", window}).out;
  auto at = out.find("Position: ");
  if (at == std::string::npos) return {};
  auto end = out.find(' ', at + 10);
  return out.substr(at + 10, end - at - 10);
}

// Strips the trailing newline and spaces so the id compares equal to find_windows results.
std::string active_window() {
  std::string out = run_command({"xdotool", "getactivewindow"}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Uses a display connection of its own per call; the id must be decimal text, as std::stoul throws
// otherwise. XSync makes sure the event is sent before the connection closes.
void request_close(const std::string& window) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "cannot open the display";
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(std::stoul(window));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
}

// connection_ is made in the caller's default context; `served` is made with context_ pushed so
// its traffic is handled by the thread below. On an early return no thread is started and the
// destructor only frees the loop and context.
TrayWatcher::TrayWatcher() {
  connection_ = new_session_connection();
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);

  // The watcher's own connection dispatches in `context_`, served by the thread below.
  g_main_context_push_thread_default(context_);
  GDBusConnection* served = new_session_connection();
  g_main_context_pop_thread_default(context_);
  if (served == nullptr || connection_ == nullptr) return;

  // Every method, RegisterStatusNotifierHost included, gets an empty reply; only item
  // registrations are recorded. A service starting with '/' is an object path, so the caller's
  // unique bus name is stored instead. The lock is needed because this runs on the watcher thread
  // while items() runs on the test thread.
  static const GDBusInterfaceVTable vtable{
      +[](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
          GDBusMethodInvocation* invocation, gpointer self) {
        auto* watcher = static_cast<TrayWatcher*>(self);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
          const gchar* service = nullptr;
          g_variant_get(parameters, "(&s)", &service);
          std::lock_guard lock(watcher->mutex_);
          watcher->items_.push_back(service[0] == '/' ? sender : service);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
          gpointer self) -> GVariant* {
        // Item names are copied into the reply while the lock is held; a host always counts as
        // registered, and any other property, ProtocolVersion included, reads as int32 0.
        auto* watcher = static_cast<TrayWatcher*>(self);
        if (g_strcmp0(property, "RegisteredStatusNotifierItems") == 0) {
          std::lock_guard lock(watcher->mutex_);
          std::vector<const gchar*> names;
          for (const auto& item : watcher->items_) names.push_back(item.c_str());
          return g_variant_new_strv(names.data(), static_cast<gssize>(names.size()));
        }
        if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        return g_variant_new_int32(0);
      },
      nullptr,
      {}};
  // The object is registered with context_ pushed, so its calls are dispatched in context_ on the
  // watcher thread.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  g_main_context_push_thread_default(context_);
  g_dbus_connection_register_object(served, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr,
                                    nullptr);
  g_main_context_pop_thread_default(context_);
  g_dbus_node_info_unref(node);

  // The object already exists when the name is requested, so items that see the name can register
  // at once; owns_name() reports whether the request succeeded, and without a reply it stays
  // false.
  GVariant* reply = g_dbus_connection_call_sync(served, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply != nullptr) {
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    owned_ = answer == 1;
    g_variant_unref(reply);
  }
  // The served connection lives until the loop stops, then is closed and released on this thread.
  thread_ = std::thread([this, served] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(served, nullptr, nullptr);
    g_object_unref(served);
    g_main_context_pop_thread_default(context_);
  });
}

// The quit is queued into context_ because the loop runs on the other thread; joining before the
// unrefs keeps that thread from using a freed loop or context.
TrayWatcher::~TrayWatcher() {
  if (thread_.joinable()) {
    g_main_context_invoke(context_, +[](gpointer loop) {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

std::vector<std::string> TrayWatcher::items() {
  std::lock_guard lock(mutex_);
  return items_;
}

// Waits up to 20 seconds; a failed call is recorded as a non-fatal test failure and gives nullptr.
GVariant* TrayWatcher::call(const std::string& destination, const std::string& path, const std::string& interface,
                            const std::string& method, GVariant* parameters, const GVariantType* reply_type) {
  if (connection_ == nullptr) return nullptr;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection_, destination.c_str(), path.c_str(), interface.c_str(),
                                                method.c_str(), parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, 20000,
                                                nullptr, &error);
  if (reply == nullptr) {
    ADD_FAILURE() << method << " on " << destination << path << ": " << error->message;
    g_error_free(error);
  }
  return reply;
}

// Prints without type annotations, e.g. "objectpath '/MenuBar'", the form menu() takes apart; a
// failed call gives "(no reply)".
std::string TrayWatcher::item_property(const std::string& item, const std::string& property) {
  GVariant* reply = call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", property.c_str()), G_VARIANT_TYPE("(v)"));
  if (reply == nullptr) return "(no reply)";
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  gchar* text = g_variant_print(value, FALSE);
  std::string out = text;
  g_free(text);
  g_variant_unref(value);
  g_variant_unref(reply);
  return out;
}

// The path is the text between the first and last quote. GetLayout is asked for the root (id 0),
// full depth (-1) and all properties; only the root's direct children are read, and entries
// without a label get empty text.
std::vector<std::pair<int, std::string>> TrayWatcher::menu(const std::string& item) {
  std::vector<std::pair<int, std::string>> entries;
  std::string path = item_property(item, "Menu");  // "objectpath '/MenuBar'"
  auto quote = path.find('\'');
  if (quote == std::string::npos) return entries;
  path = path.substr(quote + 1, path.rfind('\'') - quote - 1);
  GVariant* reply = call(item, path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                         G_VARIANT_TYPE("(u(ia{sv}av))"));
  if (reply == nullptr) return entries;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    std::string text;
    if (g_variant_lookup(props, "label", "&s", &label)) text = label;
    entries.emplace_back(id, text);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

// Sends to the fixed path "/MenuBar" with a zero timestamp; a null reply type accepts any reply.
bool TrayWatcher::click(const std::string& item, int entry) {
  GVariant* reply = call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", entry, "clicked", g_variant_new_int32(0), 0u), nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace corvane::desktop
