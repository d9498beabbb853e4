#pragma once
// Which proxy a request goes through on Windows, as a pure function of what the client reads: the
// proxy environment variables first (as libcurl reads them on Linux), else the current user's
// manual proxy settings. There is no automatic proxy discovery.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The environment variables, each taken in lower case when set, else in upper case.
struct ProxyEnvironment {
  std::optional<std::string> all_proxy;
  std::optional<std::string> http_proxy;
  std::optional<std::string> https_proxy;
  std::optional<std::string> no_proxy;
};

// The user's manual settings: ProxyEnable, ProxyServer ("host:port" for every scheme, or
// "http=host:port;https=host:port;..."), ProxyOverride ("a.example;*.corp;10.*;<local>").
struct ManualProxySettings {
  bool enabled = false;
  std::string server;
  std::string override_list;
};

// The proxy for a request with `scheme` ("http" or "https") to `host`, as the client's proxy text
// ("host:port", or as the variable gives it, "http://host:port"), or nullopt for a direct
// connection.
// - Environment: HTTPS_PROXY for https and HTTP_PROXY for http, else ALL_PROXY; NO_PROXY ("*", or
//   a comma-separated list of host names, each also matching its subdomains, a leading dot
//   ignored) sends the host direct. An empty variable counts as unset.
// - Manual settings, when no variable names a proxy: used when enabled with a server; the entry
//   for the request's scheme when the server lists them per scheme (none for it: direct); the
//   override list sends a host direct when a pattern ("*" any text, without case) matches it, and
//   "<local>" matches every host name without a dot.
std::optional<std::string> choose_proxy(std::string_view scheme, std::string_view host, const ProxyEnvironment& environment,
                                        const ManualProxySettings& manual);

}  // namespace corvane
