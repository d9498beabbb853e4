#pragma once
// The application context: the fixed description of the application that the window shell needs
// before anything else runs (identity, build settings, the one window, the page's permissions,
// the embedded page and the default window icon). Built once at start-up from constants compiled
// into the program; read-only afterwards, so any thread may read it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "lib/shell/embedded_asset.h"
#include "lib/shell/permissions.h"
#include "platform/window_shell.h"

namespace corvane {

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
};

struct AppIdentity {
  std::string product_name;
  std::string version;
  SemanticVersion semantic_version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
};

struct BuildSettings {
  std::string dev_server_url;   // the development server, used only by a development build
  bool use_dev_server = false;  // fixed when the program is built
  std::string front_end_dist;   // the page's build output, relative to the back end's folder
  std::vector<std::string> bundle_icons;
};

struct AppContext {
  AppIdentity identity;
  BuildSettings build;
  std::vector<platform::WindowOptions> windows;
  PermissionSet permissions;
  std::span<const EmbeddedAsset> assets;
  platform::RgbaImage default_icon;
};

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kAppVersion = "0.2.0";
inline constexpr std::string_view kAppIdentifier = "com.velmora.corvane";

// Assembles the context from the embedded page and the icon's PNG bytes. Fails when the page file
// "/index.html" is not in the table or the icon is not a 32 by 32 image of opaque pixels.
Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets, std::span<const unsigned char> icon_png);

// What the window shell needs of the context (the page served from its table).
platform::ShellSettings shell_settings(const AppContext& context);

}  // namespace corvane
