// corvane-test-host: the real back end behind plain HTTP on 127.0.0.1, for browser tests of the
// page. Test-only; never installed or shipped.
//
//   corvane-test-host [--port N] [--dist FOLDER]
//
// Binds 127.0.0.1:N (0 picks a free port) and prints "listening on http://127.0.0.1:<port>" as
// its first line on stdout. Serves FOLDER (default: dist/ of the source tree); its index.html gets
// a small script at the start of <head> that installs window.__CORVANE__ and forwards every
// invoke(name, args) to POST /invoke/<name>. That answers {"ok":true,"value":…} or
// {"ok":false,"error":"…"} straight from dispatch_command, with the program's data folder rules
// (HOME decides it). The window shell's services (window.*, app.version, opener.open_url) are
// recorded, not performed; GET /__host/shell-calls lists them. SIGTERM or SIGINT ends the host.

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/json.h"
#include "lib/dispatcher.h"
#include "platform/process_control.h"

namespace {

namespace fs = std::filesystem;
using corvane::json::Value;

constexpr std::string_view kVersion = "0.2.0";

// Installed before the page's own script; the same shape as the desktop shell's transport.
constexpr std::string_view kBridgeScript = R"(<script>
window.__CORVANE__ = {
  invoke: function (name, args) {
    return fetch('/invoke/' + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(args === undefined ? {} : args),
    }).then(function (response) {
      return response.json();
    }, function (failure) {
      throw String(failure);
    }).then(function (reply) {
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  },
};
</script>
)";

struct Options {
  int port = 0;
  fs::path dist = fs::path(CORVANE_SOURCE_DIR) / "dist";
};

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      std::string_view text = argv[++i];
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), options.port);
      if (ec != std::errc() || end != text.data() + text.size() || options.port < 0 || options.port > 65535) return false;
    } else if (arg == "--dist" && i + 1 < argc) {
      options.dist = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

std::string reply_json(const corvane::Reply& reply) {
  if (reply.ok) return R"({"ok":true,"value":)" + corvane::json::write_compact(reply.value) + "}";
  return R"({"ok":false,"error":)" + corvane::json::quote(reply.error) + "}";
}

// The window shell's services as the page may call them; recorded and answered, never performed.
class ShellServices {
 public:
  static bool is_service(std::string_view name) { return name.find('.') != std::string_view::npos; }

  corvane::Reply call(const std::string& name, const Value& args) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(Value::object({{"name", Value::string(name)}, {"args", args}}));
    }
    if (name == "app.version") return corvane::Reply::success(Value::string(std::string(kVersion)));
    if (name == "opener.open_url") {
      const Value* url = args.is_object() ? args.find("url") : nullptr;
      if (url == nullptr || !url->is_string()) return corvane::Reply::failure("opener.open_url: falta o texto `url`");
      return corvane::Reply::success(Value::null());
    }
    if (name == "window.minimize" || name == "window.toggle_maximize" || name == "window.close" ||
        name == "window.start_dragging") {
      return corvane::Reply::success(Value::null());
    }
    return corvane::Reply::failure("serviço não permitido: " + name);
  }

  std::string calls_json() {
    std::lock_guard lock(mutex_);
    return corvane::json::write_compact(Value::array(calls_));
  }

 private:
  std::mutex mutex_;
  std::vector<Value> calls_;
};

std::string content_type_of(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

bool read_bytes(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// The page file for a decoded request path, only inside `root`.
std::optional<fs::path> page_file(const fs::path& root, const std::string& path) {
  std::size_t start = path.find_first_not_of('/');
  std::string relative = start == std::string::npos ? "index.html" : path.substr(start);
  std::error_code ec;
  fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path file = fs::weakly_canonical(base / relative, ec);
  if (ec) return std::nullopt;
  auto [b, f] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (b != base.end()) return std::nullopt;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

std::string with_bridge(std::string html) {
  std::string lower = html;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t head = lower.find("<head");
  std::size_t at = head == std::string::npos ? 0 : lower.find('>', head);
  at = at == std::string::npos ? 0 : (head == std::string::npos ? 0 : at + 1);
  html.insert(at, "\n" + std::string(kBridgeScript));
  return html;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::cerr << "usage: corvane-test-host [--port N] [--dist FOLDER]\n";
    return 2;
  }

  // SIGINT and SIGTERM end the server from a thread of their own; SIGPIPE never ends the host.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  httplib::Server server;
  ShellServices shell;
  // The desktop shell delivers the page's calls on one thread: the commands that run on the calling
  // thread never overlap there, and must not here either.
  std::mutex calling_thread;

  server.Post(R"(/invoke/(.+))", [&](const httplib::Request& request, httplib::Response& response) {
    const std::string name = request.matches[1];
    Value args = Value::object();
    if (!request.body.empty()) {
      auto parsed = corvane::json::parse(request.body);
      if (!parsed) {
        response.status = 400;
        response.set_content(reply_json(corvane::Reply::failure("argumentos JSON inválidos: " + parsed.error())),
                             "application/json");
        return;
      }
      args = std::move(parsed).value();
    }
    corvane::Reply reply;
    if (ShellServices::is_service(name)) {
      reply = shell.call(name, args);
    } else {
      auto promise = std::make_shared<std::promise<corvane::Reply>>();
      auto answer = promise->get_future();
      {
        std::lock_guard lock(calling_thread);
        corvane::dispatch_command(corvane::Call{name, std::move(args), [promise](corvane::Reply r) {
                                                  promise->set_value(std::move(r));
                                                }});
      }
      reply = answer.get();
    }
    response.set_content(reply_json(reply), "application/json; charset=utf-8");
  });

  server.Get("/__host/shell-calls", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(shell.calls_json(), "application/json; charset=utf-8");
  });

  server.Get(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) {
    auto file = page_file(options.dist, request.path);
    std::string bytes;
    if (!file || !read_bytes(*file, bytes)) {
      response.status = 404;
      response.set_content("not found", "text/plain");
      return;
    }
    if (file->filename() == "index.html") bytes = with_bridge(std::move(bytes));
    response.set_header("Cache-Control", "no-store");
    response.set_content(bytes, content_type_of(*file));
  });

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
    if (port < 0) {
      std::cerr << "corvane-test-host: cannot bind 127.0.0.1: " << std::strerror(errno) << "\n";
      return 1;
    }
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    std::cerr << "corvane-test-host: cannot bind 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "listening on http://127.0.0.1:" << port << std::endl;

  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    server.stop();
  });
  bool served = server.listen_after_bind();
  // listen_after_bind returns once stop() ran; a listen failure needs the stopper woken too.
  if (stopper.joinable()) {
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  // As the program does: no stop under way is cut off with members it holds still.
  corvane::platform::finish_stops_before_exit();
  return served ? 0 : 1;
}
