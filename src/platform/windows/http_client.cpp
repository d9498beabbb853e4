// The HTTP client on Windows: WinHTTP, synchronous, one session per call. The proxy is chosen by
// choose_proxy from the environment variables and the user's manual settings, which the client
// reads itself (WinHTTP's own look-up is not used: no automatic discovery); redirects are never
// followed; the time limit is spread over the steps as what is left of it.

#include "platform/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <utility>

#include "common/proxy_choice.h"
#include "platform/windows/wide.h"

namespace corvane::platform {

namespace {

struct InternetHandle {
  HINTERNET h = nullptr;
  explicit InternetHandle(HINTERNET handle) : h(handle) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};

// WinHTTP's own text for its error codes, else the system's.
std::string describe(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  HMODULE module = GetModuleHandleW(L"winhttp.dll");
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST && module != nullptr) {
    flags |= FORMAT_MESSAGE_FROM_HMODULE;
  }
  DWORD length = FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message = length != 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return (message.empty() ? std::string("HTTP client error") : to_utf8(message)) + " (os error " +
         std::to_string(code) + ")";
}

std::optional<std::string> environment_text(const wchar_t* name) {
  static thread_local wchar_t buffer[32768];
  DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  if (n == 0 || n >= 32768) return std::nullopt;
  return to_utf8(std::wstring_view(buffer, n));
}

// Lower case first, as libcurl reads them.
std::optional<std::string> either_case(const wchar_t* lower, const wchar_t* upper) {
  if (auto value = environment_text(lower)) return value;
  return environment_text(upper);
}

ProxyEnvironment read_proxy_environment() {
  return ProxyEnvironment{either_case(L"all_proxy", L"ALL_PROXY"), either_case(L"http_proxy", L"HTTP_PROXY"),
                          either_case(L"https_proxy", L"HTTPS_PROXY"), either_case(L"no_proxy", L"NO_PROXY")};
}

std::string registry_text(const wchar_t* key, const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return {};
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS) {
    return {};
  }
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return to_utf8(value);
}

ManualProxySettings read_manual_settings() {
  static constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  ManualProxySettings settings;
  DWORD enabled = 0;
  DWORD size = sizeof enabled;
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"ProxyEnable", RRF_RT_REG_DWORD, nullptr, &enabled, &size) ==
      ERROR_SUCCESS) {
    settings.enabled = enabled != 0;
  }
  settings.server = registry_text(kKey, L"ProxyServer");
  settings.override_list = registry_text(kKey, L"ProxyOverride");
  return settings;
}

class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : end_(std::chrono::steady_clock::now() + limit) {}
  // What is left, at least 1 ms (WinHTTP reads 0 as "no limit").
  int left_ms() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now()).count();
    if (left < 1) return 1;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
  }
  bool passed() const { return std::chrono::steady_clock::now() >= end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

// The proxy as WinHTTP takes it: "host:port", without the "http://" a variable usually gives and
// without a closing "/".
std::string winhttp_proxy_text(std::string proxy) {
  if (proxy.size() > 7 && (proxy.compare(0, 7, "http://") == 0 || proxy.compare(0, 7, "HTTP://") == 0)) {
    proxy.erase(0, 7);
  }
  while (!proxy.empty() && proxy.back() == '/') proxy.pop_back();
  return proxy;
}

void set_timeouts(HINTERNET h, const Deadline& deadline) {
  const int left = deadline.left_ms();
  WinHttpSetTimeouts(h, left, left, left, left);
}

}  // namespace

Result<HttpAnswer> http_post(const HttpPost& post) {
  const std::wstring url = to_wide(post.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return make_error(describe(GetLastError()));
  if (parts.nScheme != INTERNET_SCHEME_HTTPS && parts.nScheme != INTERNET_SCHEME_HTTP) {
    return make_error("unsupported address: " + post.url);
  }
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  const Deadline deadline(post.time_limit);
  const auto proxy = choose_proxy(secure ? "https" : "http", to_utf8(host), read_proxy_environment(),
                                  read_manual_settings());
  const std::wstring proxy_text = proxy ? to_wide(winhttp_proxy_text(*proxy)) : std::wstring();
  InternetHandle session(WinHttpOpen(L"corvane/0.2.0",
                                     proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     proxy ? proxy_text.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.h == nullptr) return make_error(describe(GetLastError()));
  set_timeouts(session.h, deadline);
  InternetHandle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
  if (connection.h == nullptr) return make_error(describe(GetLastError()));
  InternetHandle request(WinHttpOpenRequest(connection.h, L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (request.h == nullptr) return make_error(describe(GetLastError()));
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  set_timeouts(request.h, deadline);

  std::wstring headers;
  for (const auto& header : post.headers) headers += to_wide(header) + L"\r\n";
  if (!WinHttpSendRequest(request.h, headers.c_str(), static_cast<DWORD>(headers.size()),
                          const_cast<char*>(post.body.data()), static_cast<DWORD>(post.body.size()),
                          static_cast<DWORD>(post.body.size()), 0)) {
    return make_error(describe(GetLastError()));
  }
  set_timeouts(request.h, deadline);
  if (!WinHttpReceiveResponse(request.h, nullptr)) return make_error(describe(GetLastError()));

  HttpAnswer answer;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return make_error(describe(GetLastError()));
  }
  answer.status = static_cast<long>(status);
  size = 0;
  WinHttpQueryHeaders(request.h, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
    std::wstring type(size / sizeof(wchar_t), L'\0');
    if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, type.data(), &size,
                            WINHTTP_NO_HEADER_INDEX)) {
      type.resize(size / sizeof(wchar_t));
      answer.content_type = to_utf8(type);
    }
  }

  const bool success = answer.status >= 200 && answer.status <= 299;
  const std::size_t limit = success ? post.success_body_limit : post.error_body_limit;
  std::string body;
  char buffer[65536];
  for (;;) {
    if (deadline.passed()) {
      answer.body = make_error(describe(ERROR_WINHTTP_TIMEOUT));
      return answer;
    }
    set_timeouts(request.h, deadline);
    DWORD read = 0;
    if (!WinHttpReadData(request.h, buffer, sizeof buffer, &read)) {
      answer.body = make_error(describe(GetLastError()));
      return answer;
    }
    if (read == 0) break;
    if (body.size() + read > limit) {
      body.append(buffer, limit - body.size());
      // An error text needs no more than this; a success body must be whole.
      if (success) {
        answer.body = make_error("response body larger than " + std::to_string(limit) + " bytes");
      } else {
        answer.body = std::move(body);
      }
      return answer;
    }
    body.append(buffer, read);
  }
  answer.body = std::move(body);
  return answer;
}

}  // namespace corvane::platform
