// The page's permission set: which (window, page address, service, operation) may call, the
// origins the shell trusts, and the addresses the opener may open.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/shell/permissions.h"

namespace corvane {
namespace {

const PermissionSet kSet({"main"}, {"corvane://app"});

// One call and its expected decision; page is a full address, not just an origin.
struct PermissionCase {
  const char* window;
  const char* page;
  const char* service;
  const char* operation;
  bool allowed;
};

TEST(ShellPermissions, DecidesEachCallByWindowPageServiceAndOperation) {
  // The page's origin is compared after normalisation, so case, query and fragment on the page do
  // not matter. Service and operation must match exactly, so Window and empty names fail. A
  // different host, an added port or user part, a missing //, and http, https, file or about pages
  // are refused whatever the service.
  const PermissionCase cases[] = {
      // What the page uses.
      {"main", "corvane://app/index.html", "window", "minimize", true},
      {"main", "corvane://app/index.html", "window", "toggle_maximize", true},
      {"main", "corvane://app/index.html", "window", "internal_toggle_maximize", true},
      {"main", "corvane://app/index.html", "window", "close", true},
      {"main", "corvane://app/index.html", "window", "start_dragging", true},
      {"main", "corvane://app/index.html", "app", "version", true},
      {"main", "corvane://app/index.html", "opener", "open_url", true},
      // Granted, though the page does not use them.
      {"main", "corvane://app/index.html", "window", "set_size", true},
      {"main", "corvane://app/index.html", "window", "is_maximized", true},
      {"main", "corvane://app/index.html", "dialog", "message", true},
      {"main", "corvane://app/index.html", "path", "join", true},
      {"main", "corvane://app/", "app", "version", true},
      {"main", "corvane://app/index.html?x=1#top", "app", "version", true},
      {"main", "CORVANE://APP/index.html", "app", "version", true},
      // Outside the table.
      {"main", "corvane://app/index.html", "window", "set_always_on_top", false},
      {"main", "corvane://app/index.html", "window", "set_fullscreen", false},
      {"main", "corvane://app/index.html", "window", "destroy", false},
      {"main", "corvane://app/index.html", "shell", "execute", false},
      {"main", "corvane://app/index.html", "fs", "read_file", false},
      {"main", "corvane://app/index.html", "opener", "open_path", false},
      {"main", "corvane://app/index.html", "app", "", false},
      {"main", "corvane://app/index.html", "", "version", false},
      {"main", "corvane://app/index.html", "Window", "minimize", false},
      // Not the application's own content: nothing at all.
      {"main", "http://127.0.0.1:1420/", "app", "version", false},
      {"main", "https://example.com/", "window", "minimize", false},
      {"main", "corvane://other/index.html", "app", "version", false},
      {"main", "corvane://app.example.com/index.html", "app", "version", false},
      {"main", "corvane://app:8080/index.html", "app", "version", false},
      {"main", "corvane://evil@app/index.html", "app", "version", false},
      {"main", "corvane://app\\@evil/index.html", "app", "version", false},
      {"main", "corvane:app/index.html", "app", "version", false},
      {"main", "file:///index.html", "app", "version", false},
      {"main", "about:blank", "app", "version", false},
      {"main", "", "app", "version", false},
      // Another window: nothing.
      {"other", "corvane://app/index.html", "app", "version", false},
      {"", "corvane://app/index.html", "window", "minimize", false},
  };
  // The message prints the whole call so a failing case can be told apart from the rest.
  for (const auto& c : cases) {
    EXPECT_EQ(kSet.allows(c.window, c.page, c.service, c.operation), c.allowed)
        << c.window << " " << c.page << " " << c.service << "." << c.operation;
  }
}

// trusts looks at window and origin only; the own origin in an unknown window such as settings is
// still refused.
TEST(ShellPermissions, TrustsOnlyTheOwnContentOfItsWindows) {
  EXPECT_TRUE(kSet.trusts("main", "corvane://app/index.html"));
  EXPECT_FALSE(kSet.trusts("main", "https://example.com/index.html"));
  EXPECT_FALSE(kSet.trusts("settings", "corvane://app/index.html"));

  // A development build trusts its development server as well, and only that port.
  const PermissionSet dev({"main"}, {"corvane://app", "http://127.0.0.1:1420"});
  // Origins match on scheme, host and port: port 1421 differs, and localhost is not treated as
  // 127.0.0.1.
  EXPECT_TRUE(dev.allows("main", "http://127.0.0.1:1420/", "window", "minimize"));
  EXPECT_FALSE(dev.allows("main", "http://127.0.0.1:1421/", "window", "minimize"));
  EXPECT_FALSE(dev.allows("main", "http://localhost:1420/", "window", "minimize"));
}

// page_origin lowercases scheme and host, drops port 80 for http and 443 for https but keeps any
// other port, and keeps IPv6 brackets. It gives no origin for a user part, a port with non-digits,
// an empty host, whitespace or a control character, no scheme, or no // after the scheme.
TEST(ShellPermissions, WritesOriginsInOneForm) {
  struct Case {
    const char* uri;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"corvane://app/index.html", "corvane://app"},
      {"Corvane://App/x?y#z", "corvane://app"},
      {"http://127.0.0.1:1420/", "http://127.0.0.1:1420"},
      {"http://example.com:80/a", "http://example.com"},
      {"https://example.com:443", "https://example.com"},
      {"https://example.com:8443/", "https://example.com:8443"},
      {"http://[::1]:3000/", "http://[::1]:3000"},
      {"http://user:pw@example.com/", std::nullopt},
      {"http://example.com:80x/", std::nullopt},
      {"http:///path", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"http://exa mple.com/", std::nullopt},
      {"http://example.com/\n", std::nullopt},
      {"//example.com/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(page_origin(c.uri), c.origin) << c.uri;
}

// The scheme is matched regardless of case. http and https need // and a host, and mailto needs
// text after the colon. The address must begin with the scheme itself, so a leading dash or space,
// an inner space or a control character is refused. Every other scheme is refused, corvane
// included.
TEST(ShellPermissions, OpenerOpensOnlyMailtoTelHttpAndHttps) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost:5173", true},
      {"http://127.0.0.1:3000/path?q=1", true},
      {"https://example.com/", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"mailto:someone@example.com", true},
      {"tel:+5511999999999", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"ftp://example.com/", false},
      {"corvane://app/index.html", false},
      {"smb://server/share", false},
      {"http://", false},
      {"https:example.com", false},
      {"mailto:", false},
      {"-http://example.com", false},
      {" http://example.com", false},
      {"http://example.com/ --help", false},
      {"http://example.com/\x01", false},
      {"example.com", false},
      {"", false},
  };
  // opener_may_open is static and depends on the address alone, not on any window or origin.
  for (const auto& c : cases) EXPECT_EQ(PermissionSet::opener_may_open(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace corvane
