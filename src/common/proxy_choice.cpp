/*
 * Decides which proxy, if any, a request to a host should use, and checks a proxy address before
 * it is passed on. choose_proxy prefers the environment variables: the scheme's own variable, then
 * all_proxy, with no_proxy able to cancel. Otherwise it falls back to the manual system settings,
 * with their override list and per-scheme server list. parse_proxy_address splits a proxy URL into
 * scheme, credentials, host and port, accepting only http and https and a narrow character set.
 * Both rely on trim and split, which treat blank-only text as unset.
 */
#include "common/proxy_choice.h"

#include <vector>

#include "common/text.h"

namespace corvane {

namespace {

// Folding is ASCII only: bytes outside A-Z, UTF-8 bytes included, compare as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `s` without white space of any kind at either end (the Unicode White_Space characters; only the
// ASCII ones when `s` is not UTF-8).
std::string_view trim(std::string_view s) {
  if (is_valid_utf8(s)) return trim_unicode_whitespace(s);
  while (!s.empty() && ascii_white_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_white_space(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    std::size_t at = s.find(separator);
    std::string_view part = trim(s.substr(0, at));
    // Parts are trimmed and empty ones dropped, so "a, ,b," gives ["a", "b"]; every part a caller
    // sees has a front().
    if (!part.empty()) parts.push_back(part);
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return parts;
}

// "*" matches any text (also none); everything else itself, without case.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  // A star records where it stood and where in the text it began. On a mismatch the pattern
  // returns to just past the last star, and the star takes one more byte. Tracing "a*c" on "abbc":
  // 'a' matches, 'c' fails on each 'b' while the star grows, then 'c' matches the last byte. Stars
  // left over at the end match the empty rest, so "ab*" matches "ab".
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool listed_in_no_proxy(std::string_view host, std::string_view list) {
  for (std::string_view entry : split(list, ',')) {
    if (entry == "*") return true;
    // The leading dot is dropped, so ".lan" and "lan" both match "lan" itself and any name ending
    // in ".lan". For "box.lan" the byte before the last three is '.', whereas "myplan" fails
    // because that byte is 'p'.
    if (entry.front() == '.') entry.remove_prefix(1);
    if (equal_ignoring_case(host, entry)) return true;
    if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
        equal_ignoring_case(host.substr(host.size() - entry.size()), entry)) {
      return true;
    }
  }
  return false;
}

bool overridden(std::string_view host, std::string_view list) {
  for (std::string_view pattern : split(list, ';')) {
    // "<local>" stands for any host name without a dot. Other patterns go through wildcard_match,
    // so "*.lan" matches "box.lan" but not "lan".
    if (equal_ignoring_case(pattern, "<local>")) {
      if (host.find('.') == std::string_view::npos) return true;
    } else if (wildcard_match(pattern, host)) {
      return true;
    }
  }
  return false;
}

bool set(const std::optional<std::string>& value) { return value && !trim(*value).empty(); }

}  // namespace

std::optional<std::string> choose_proxy(std::string_view scheme, std::string_view host, const ProxyEnvironment& environment,
                                        const ManualProxySettings& manual) {
  const std::optional<std::string>& by_scheme = scheme == "https" ? environment.https_proxy : environment.http_proxy;
  // A blank https_proxy falls back to all_proxy, never to http_proxy.
  const std::optional<std::string>& from_environment = set(by_scheme) ? by_scheme : environment.all_proxy;
  if (set(from_environment)) {
    // Once the environment names a proxy, the manual settings are not consulted, even when
    // no_proxy excludes the host and the answer is no proxy.
    if (set(environment.no_proxy) && listed_in_no_proxy(host, *environment.no_proxy)) return std::nullopt;
    return std::string(trim(*from_environment));
  }

  if (!manual.enabled || trim(manual.server).empty()) return std::nullopt;
  if (overridden(host, manual.override_list)) return std::nullopt;
  if (manual.server.find('=') == std::string::npos) return std::string(trim(manual.server));
  std::optional<std::string> socks;
  for (std::string_view entry : split(manual.server, ';')) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = trim(entry.substr(0, equals));
    std::string_view server = trim(entry.substr(equals + 1));
    if (server.empty()) continue;
    if (equal_ignoring_case(name, scheme)) return std::string(server);
    if (equal_ignoring_case(name, "socks")) socks = "socks://" + std::string(server);
  }
  return socks;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" sequences as their bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Requiring i + 2 < size keeps both digit reads inside `s`. "p%40ss" becomes "p@ss", while
    // "%4" and "%zz" stay as written. "%00" decodes to a control byte, which holds_control then
    // refuses.
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A host name or IPv4 address: letters, digits, '-', '.' and '_' (nothing WinHTTP would read as
// a list or scheme separator).
bool valid_host_name(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// The inside of "[...]": hex digits, ':' and '.' (an IPv4 tail), at least one ':'.
bool valid_ipv6(std::string_view address) {
  if (address.find(':') == std::string_view::npos) return false;
  for (char c : address) {
    if (hex_value(c) < 0 && c != ':' && c != '.') return false;
  }
  return true;
}

std::optional<std::uint16_t> read_port(std::string_view digits) {
  // At most five digits keeps the value below 100000, so it cannot overflow. 0 and values past
  // 65535 are refused, while leading zeros pass ("00080" is 80).
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// A URL scheme as written: a letter, then letters, digits, '+', '-' and '.'.
bool plain_scheme(std::string_view scheme) {
  if (scheme.empty() || !((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z'))) {
    return false;
  }
  for (char c : scheme) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                         c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

// Whether `s` holds a control character (C0 or DEL), or with `blank_too` also a blank.
bool holds_control(std::string_view s, bool blank_too = false) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || (blank_too && b == 0x20)) return true;
  }
  return false;
}

}  // namespace

// An IPv6 host keeps its brackets, giving text such as "[::1]:8080".
std::string ProxyAddress::server() const { return host + ":" + std::to_string(port); }

Result<ProxyAddress> parse_proxy_address(std::string_view text) {
  const auto invalid = [] { return make_error("endereço de proxy inválido"); };
  text = trim(text);
  ProxyAddress address;
  address.scheme = "http";
  if (const std::size_t separator = text.find("://"); separator != std::string_view::npos) {
    const std::string_view scheme = text.substr(0, separator);
    if (!plain_scheme(scheme)) return invalid();
    address.scheme = ascii_lower(scheme);
    text.remove_prefix(separator + 3);
    // Any other well-formed scheme, socks included, gets its own message naming it rather than the
    // generic refusal.
    if (address.scheme != "http" && address.scheme != "https") {
      return make_error("proxy " + address.scheme +
                        ":// não suportado: o Windows só usa proxies http:// e https:// (ajuste a variável de "
                        "proxy ou as configurações de proxy do sistema)");
    }
  } else if (const std::size_t colon = text.find(':');
             colon != std::string_view::npos && plain_scheme(text.substr(0, colon)) &&
             text.substr(colon + 1).starts_with('/')) {
    return invalid();  // "http:/host": a scheme without its "//"
  }
  // The credentials end at the last "@": a password may hold "@", "/", "?" or "#" as it stands.
  if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = text.substr(0, at);
    text.remove_prefix(at + 1);
    const std::size_t colon = userinfo.find(':');
    address.username = percent_decoded(userinfo.substr(0, colon));
    // With no ':' in the userinfo, the password is set to an empty string rather than left absent.
    address.password = colon == std::string_view::npos ? std::string() : percent_decoded(userinfo.substr(colon + 1));
    // A blank stands encoded in an address; no control character may reach the proxy's challenge.
    if (holds_control(userinfo, true) || holds_control(*address.username) || holds_control(*address.password)) {
      return invalid();
    }
  }
  // The authority ends where a path, query or fragment begins; a proxy address has no use for
  // them, and they are left out as libcurl leaves them out on Linux.
  const std::string_view authority = text.substr(0, text.find_first_of("/?#"));
  std::string_view port_text;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || !valid_ipv6(authority.substr(1, close - 1))) return invalid();
    address.host = std::string(authority.substr(0, close + 1));
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return invalid();
      port_text = rest.substr(1);
    }
  } else {
    // The first ':' ends the host. "host:" with nothing after the colon leaves port_text empty, so
    // the scheme's default port (443 for https, 80 otherwise) applies.
    const std::size_t colon = authority.find(':');
    address.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    if (!valid_host_name(address.host)) return invalid();
  }
  if (port_text.empty()) {
    address.port = address.scheme == "https" ? 443 : 80;
  } else if (auto port = read_port(port_text)) {
    address.port = *port;
  } else {
    return invalid();
  }
  return address;
}

}  // namespace corvane
