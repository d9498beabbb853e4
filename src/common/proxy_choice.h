#pragma once
// Which proxy a request goes through on Windows, as a pure function of what the client reads: the
// proxy environment variables first (as libcurl reads them on Linux), else the current user's
// manual proxy settings. There is no automatic proxy discovery.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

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

// A proxy address taken apart: where the client connects and what it answers a proxy's
// challenge with.
struct ProxyAddress {
  std::string scheme;  // "http" or "https"
  std::string host;    // a name, an IPv4 address, or an IPv6 address in brackets ("[::1]")
  std::uint16_t port = 0;
  std::optional<std::string> username;  // percent-decoded
  std::optional<std::string> password;  // percent-decoded

  // "host:port", as WinHTTP takes a proxy ("[::1]:8080" for an IPv6 address).
  std::string server() const;
};

// Reads a proxy as users write it, in a variable or in the manual settings:
// "[scheme://][user[:password]@]host[:port][/path]", with white space of any kind around it. The
// scheme is matched in any case and is "http" when none is written; it needs its "//" ("http:/h"
// is refused); "http" and "https" are taken, any other (socks4, socks5, ...) is refused with a
// text that names it. The credentials run to the last "@" (a password may hold "@", "/", "?" or
// "#" as it stands; a blank only encoded), are percent-decoded, and may hold no control
// character, encoded or not. Without a port: 80 for http, 443 for https. An IPv6 address stands
// in brackets. A path, query or fragment after the host is left out, as libcurl leaves it out on
// Linux. Error texts never hold the credentials.
Result<ProxyAddress> parse_proxy_address(std::string_view text);

// The proxy for a request with `scheme` ("http" or "https") to `host`, as the client's proxy text
// ("host:port", or as the variable gives it, "http://host:port"), or nullopt for a direct
// connection.
// - Environment: HTTPS_PROXY for https and HTTP_PROXY for http, else ALL_PROXY; NO_PROXY ("*", or
//   a comma-separated list of host names, each also matching its subdomains, a leading dot
//   ignored) sends the host direct. An empty variable counts as unset.
// - Manual settings, when no variable names a proxy: used when enabled with a server; the entry
//   for the request's scheme when the server lists them per scheme (none for it: direct); the
//   override list sends a host direct when a pattern ("*" any text, without case) matches it, and
//   "<local>" matches every host name without a dot. A list per scheme with a "socks" entry and none
//   for the request's scheme gives "socks://server" (the system would take SOCKS for it).
std::optional<std::string> choose_proxy(std::string_view scheme, std::string_view host, const ProxyEnvironment& environment,
                                        const ManualProxySettings& manual);

}  // namespace corvane
