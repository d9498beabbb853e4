// A program on the window shell with a test page of its own: it answers the page's calls and
// prints what the page reports, one JSON line on stdout. Arguments: the value the page stores in
// its local storage, and optionally an address the page tries to navigate to.
//
//   probe.settings  -> {"value": <argument 1>, "navigate": <argument 2 or null>}
//   probe.worker    -> answered from another thread: {"n": args.n + 1, "thread": "worker"}
//   probe.report    -> prints args as one line, answers null
//   probe.quit      -> answers null, then the program ends with 0
//   anything else   -> refused with "refused: <name>"

#include <chrono>
#include <iostream>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "common/json.h"
#include "lib/shell/embedded_asset.h"
#include "lib/shell/page_files.h"
#include "lib/shell/permissions.h"
#include "platform/window_shell.h"

namespace corvane {
std::span<const EmbeddedAsset> probe_page_assets();
}

int main(int argc, char** argv) {
  using namespace corvane;
  const std::string value = argc > 1 ? argv[1] : "";
  const std::string navigate = argc > 2 ? argv[2] : "";

  platform::ShellSettings settings;
  settings.identifier = "com.velmora.corvane.probe";
  settings.windows.push_back(platform::WindowOptions{
      .label = "probe",
      .page = "index.html",
      .title = "corvane probe",
      .width = 640,
      .height = 480,
      .min_width = 0,
      .min_height = 0,
      .decorations = true,
      .visible = false,
      .resizable = true,
      .background = {},
  });
  settings.default_icon = platform::RgbaImage{1, 1, {0, 0, 0, 255}};
  settings.serve_page_file = [](std::string_view path) { return serve_page_file(probe_page_assets(), path); };
  const auto own = page_origin(platform::own_page_address("index.html"));
  settings.is_own_page = [own](std::string_view uri) { return own && page_origin(uri) == own; };

  std::mutex workers_mutex;
  std::vector<std::thread> workers;

  platform::ShellHooks hooks;
  hooks.on_page_call = [&](platform::App& app, platform::PageCall call) {
    auto reply = [&call](const json::Value& v) { call.respond(platform::PageReply{true, json::write_compact(v)}); };
    if (call.name == "probe.settings") {
      reply(json::Value::object({{"value", json::Value::string(value)},
                                 {"navigate", navigate.empty() ? json::Value::null() : json::Value::string(navigate)}}));
    } else if (call.name == "probe.worker") {
      const json::Value* n = call.args.find("n");
      const long long next = (n != nullptr && n->is_number() ? std::stoll(n->text()) : 0) + 1;
      std::lock_guard lock(workers_mutex);
      workers.emplace_back([respond = std::move(call.respond), next] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        respond(platform::PageReply{true, "{\"n\":" + std::to_string(next) + ",\"thread\":\"worker\"}"});
      });
    } else if (call.name == "probe.report") {
      std::cout << json::write_compact(call.args) << std::endl;
      reply(json::Value::null());
    } else if (call.name == "probe.quit") {
      reply(json::Value::null());
      app.exit(0);
    } else {
      call.respond(platform::PageReply{false, "refused: " + call.name});
    }
  };

  const int code = platform::run_window_shell(std::move(settings), std::move(hooks), std::vector<std::string>(argv, argv + argc));
  for (auto& worker : workers) worker.join();
  return code;
}
