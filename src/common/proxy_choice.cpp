#include "common/proxy_choice.h"

#include <vector>

namespace corvane {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    std::size_t at = s.find(separator);
    std::string_view part = trim(s.substr(0, at));
    if (!part.empty()) parts.push_back(part);
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return parts;
}

// "*" matches any text (also none); everything else itself, without case.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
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
  const std::optional<std::string>& from_environment = set(by_scheme) ? by_scheme : environment.all_proxy;
  if (set(from_environment)) {
    if (set(environment.no_proxy) && listed_in_no_proxy(host, *environment.no_proxy)) return std::nullopt;
    return std::string(trim(*from_environment));
  }

  if (!manual.enabled || trim(manual.server).empty()) return std::nullopt;
  if (overridden(host, manual.override_list)) return std::nullopt;
  if (manual.server.find('=') == std::string::npos) return std::string(trim(manual.server));
  for (std::string_view entry : split(manual.server, ';')) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    if (equal_ignoring_case(trim(entry.substr(0, equals)), scheme)) {
      std::string_view server = trim(entry.substr(equals + 1));
      if (!server.empty()) return std::string(server);
    }
  }
  return std::nullopt;
}

}  // namespace corvane
