#include "lib/shell/permissions.h"

#include <algorithm>
#include <array>

namespace corvane {

namespace {

struct Grant {
  std::string_view service;
  std::string_view operation;
};

// What a trusted page may call. The window's actions, the opener and the dialogs are the
// application's own additions; the rest is the shell's default set for a page.
constexpr Grant kGrants[] = {
    // The window: its state and geometry...
    {"window", "inner_position"}, {"window", "outer_position"}, {"window", "inner_size"},
    {"window", "outer_size"}, {"window", "scale_factor"}, {"window", "current_monitor"},
    {"window", "primary_monitor"}, {"window", "available_monitors"}, {"window", "monitor_from_point"},
    {"window", "cursor_position"}, {"window", "title"}, {"window", "theme"}, {"window", "get_all_windows"},
    {"window", "is_focused"}, {"window", "is_visible"}, {"window", "is_enabled"}, {"window", "is_minimized"},
    {"window", "is_maximized"}, {"window", "is_fullscreen"}, {"window", "is_decorated"},
    {"window", "is_resizable"}, {"window", "is_maximizable"}, {"window", "is_minimizable"},
    {"window", "is_closable"}, {"window", "is_always_on_top"},
    // ...toggling maximise from the drag region, and its eight actions.
    {"window", "internal_toggle_maximize"},
    {"window", "close"}, {"window", "minimize"}, {"window", "maximize"}, {"window", "unmaximize"},
    {"window", "toggle_maximize"}, {"window", "start_dragging"}, {"window", "set_position"},
    {"window", "set_size"},
    // The application.
    {"app", "version"}, {"app", "name"}, {"app", "identifier"}, {"app", "shell_version"},
    {"app", "bundle_type"}, {"app", "supports_multiple_windows"}, {"app", "register_listener"},
    {"app", "remove_listener"},
    // Opener (its addresses are checked by opener_may_open) and dialogs.
    {"opener", "open_url"}, {"opener", "reveal_item_in_dir"},
    {"dialog", "message"}, {"dialog", "open"}, {"dialog", "save"},
    // Events, web views, paths.
    {"event", "listen"}, {"event", "unlisten"}, {"event", "emit"}, {"event", "emit_to"},
    {"webview", "get_all_webviews"}, {"webview", "webview_position"}, {"webview", "webview_size"},
    {"webview", "internal_toggle_devtools"},
    {"path", "basename"}, {"path", "dirname"}, {"path", "extname"}, {"path", "is_absolute"},
    {"path", "join"}, {"path", "normalize"}, {"path", "resolve"}, {"path", "resolve_directory"},
    // Images, menus, tray icons and resources: the default handle operations.
    {"image", "create"}, {"image", "read"}, {"image", "change"}, {"image", "close"},
    {"menu", "create"}, {"menu", "read"}, {"menu", "change"}, {"menu", "close"},
    {"tray", "create"}, {"tray", "read"}, {"tray", "change"}, {"tray", "close"},
    {"resources", "create"}, {"resources", "read"}, {"resources", "change"}, {"resources", "close"},
};

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Covers every byte up to 0x20, space and NUL included, and DEL; bytes of 0x80 and above pass, so
// non-ASCII text is not rejected here.
bool has_blank_or_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

// The scheme of an absolute address in lower case, or nullopt.
std::optional<std::string> scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(uri[0])) return std::nullopt;
  std::string scheme;
  for (char c : uri.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme.push_back(lower_ascii(c));
  }
  return scheme;
}

}  // namespace

std::optional<std::string> page_origin(std::string_view uri) {
  if (has_blank_or_control(uri)) return std::nullopt;
  auto scheme = scheme_of(uri);
  if (!scheme) return std::nullopt;
  // The scheme has as many characters as the text before the colon, so this skips exactly
  // "scheme:".
  std::string_view rest = uri.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return std::nullopt;

  std::string_view host = authority;
  std::string_view port;
  // The brackets stay in the host, and only ":port" may follow the closing one: "[::1]:5173" gives
  // host "[::1]" and port "5173".
  if (host.front() == '[') {  // an IPv6 literal
    auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view after = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    // The first colon splits host from port. User information cannot pass: "user:pw@h" leaves a
    // port that is not all digits, and "user@h" puts "@" in the host.
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '[' && c != ']' && c != ':') return std::nullopt;
  }
  if (!std::all_of(port.begin(), port.end(), is_digit)) return std::nullopt;
  if ((*scheme == "http" && port == "80") || (*scheme == "https" && port == "443")) port = {};

  std::string origin = *scheme + "://";
  for (char c : host) origin.push_back(lower_ascii(c));
  if (!port.empty()) origin.append(":").append(port);
  return origin;
}

PermissionSet::PermissionSet(std::vector<std::string> windows, std::vector<std::string> own_origins)
    : windows_(std::move(windows)), own_origins_(std::move(own_origins)) {}

bool PermissionSet::trusts(std::string_view window_label, std::string_view page_uri) const {
  if (std::find(windows_.begin(), windows_.end(), window_label) == windows_.end()) return false;
  auto origin = page_origin(page_uri);
  return origin && std::find(own_origins_.begin(), own_origins_.end(), *origin) != own_origins_.end();
}

bool PermissionSet::allows(std::string_view window_label, std::string_view page_uri, std::string_view service,
                           std::string_view operation) const {
  if (!trusts(window_label, page_uri)) return false;
  return std::any_of(std::begin(kGrants), std::end(kGrants),
                     [&](const Grant& g) { return g.service == service && g.operation == operation; });
}

bool PermissionSet::opener_may_open(std::string_view url) {
  if (has_blank_or_control(url)) return false;
  auto scheme = scheme_of(url);
  if (!scheme) return false;
  // mailto and tel need something after the colon: "mailto:" alone is refused and "tel:123" is
  // allowed; nothing else in their text is checked.
  if (*scheme == "mailto" || *scheme == "tel") return url.size() > scheme->size() + 1;
  // http and https need an authority that page_origin accepts; any other scheme, such as file, is
  // refused.
  if (*scheme == "http" || *scheme == "https") return page_origin(url).has_value();
  return false;
}

}  // namespace corvane
