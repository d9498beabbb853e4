// The HTTP client on Windows: WinHTTP in its asynchronous mode, one session per call. The calling
// thread drives the request step by step (send, head, then for the body: how much has come, and a
// read of that much) and waits for each completion only until the call's deadline: when it passes
// first, the request handle is closed, which cancels whatever WinHTTP was doing, and the call
// fails with WinHTTP's time-out text, so the time limit holds whatever the server or WinHTTP do.
// A read never asks for more than has come: WinHTTP (Wine's, at least) may otherwise wait for the
// rest inside the call, where no deadline is watched. Every WinHTTP timeout is also set to what is
// left of the limit. A body that ends before its declared length is a failure. The proxy is
// chosen by choose_proxy from the environment variables and the user's manual settings, which the
// client reads itself (WinHTTP's own look-up is not used: no automatic discovery), and read by
// parse_proxy_address; its credentials are handed to WinHTTP only to answer the proxy's
// challenge, and never reach a text. Redirects are never followed.

#include "platform/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/proxy_choice.h"
#include "common/text.h"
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

// The words Windows has for the WinHTTP errors a request meets most, for a system that has no text
// for them (Wine).
const char* fallback_text(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name or address could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was terminated abnormally";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "The operation was canceled";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server returned an invalid or unrecognized response";
    case ERROR_WINHTTP_SECURE_FAILURE: return "A security error occurred";
    default: return "HTTP client error";
  }
}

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
  if (message.empty()) return std::string(fallback_text(code)) + " (os error " + std::to_string(code) + ")";
  return to_utf8(message) + " (os error " + std::to_string(code) + ")";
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
  DWORD left_ms() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now()).count();
    if (left < 1) return 1;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(left);
  }
  std::chrono::steady_clock::time_point end() const { return end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

// Every timeout WinHTTP has, set to what is left of the time limit. They bound WinHTTP's own
// waits; the caller's wait is bounded by the deadline itself (Exchange::wait).
void set_timeouts(HINTERNET h, const Deadline& deadline) {
  const int left = static_cast<int>(deadline.left_ms());
  WinHttpSetTimeouts(h, left, left, left, left);
  DWORD response = deadline.left_ms();
  WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof response);
}

// What the status callback and the calling thread share. WinHTTP may still read the body, write
// into `buffer` or report a completion after http_post has given up on a request, so this lives as
// long as either side holds it: the callback's share goes when WinHTTP reports that the request
// handle is closing, its last notification.
struct Exchange {
  std::mutex mutex;
  std::condition_variable changed;
  bool completed = false;
  DWORD status = 0;  // WINHTTP_CALLBACK_STATUS_* of the completion
  DWORD error = 0;   // of a failed step
  DWORD length = 0;  // of a finished read, or what a finished query found available
  std::wstring headers;
  std::string body;
  std::vector<char> buffer = std::vector<char>(65536);
};

using ExchangeShare = std::shared_ptr<Exchange>;

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD info_length) {
  auto* share = reinterpret_cast<ExchangeShare*>(context);
  if (share == nullptr) return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete share;
    return;
  }
  Exchange& exchange = **share;
  std::lock_guard<std::mutex> hold(exchange.mutex);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      exchange.length = info_length;
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      exchange.length = info != nullptr ? *static_cast<const DWORD*>(info) : 0;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
      exchange.error = result != nullptr && result->dwError != 0 ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
      break;
    }
    default:
      return;
  }
  exchange.status = status;
  exchange.completed = true;
  exchange.changed.notify_all();
}

// One request in WinHTTP's asynchronous mode, driven from the calling thread one step at a time.
class AsyncRequest {
 public:
  AsyncRequest(HINTERNET request, const Deadline& deadline)
      : handle_(request), deadline_(deadline), exchange_(std::make_shared<Exchange>()) {}
  ~AsyncRequest() { close(); }
  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;

  HINTERNET handle() const { return handle_; }
  Exchange& exchange() { return *exchange_; }

  // Hands WinHTTP the callback and its share of the exchange. 0, or the error code.
  DWORD attach() {
    auto* share = new ExchangeShare(exchange_);
    auto context = reinterpret_cast<DWORD_PTR>(share);
    if (!WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        WinHttpSetStatusCallback(handle_, on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      const DWORD error = GetLastError();
      delete share;  // WinHTTP will not report the handle's closing: the share is still ours
      return error != 0 ? error : ERROR_WINHTTP_INTERNAL_ERROR;
    }
    context_ = context;
    return 0;
  }

  DWORD_PTR context() const { return context_; }

  // Runs one step: `start` calls the WinHTTP function, whose completion is then awaited until the
  // deadline. 0 when it completed, else the error code (ERROR_WINHTTP_TIMEOUT when the deadline
  // passed, after which the request is closed: closing it cancels what WinHTTP was doing).
  template <class Start>
  DWORD step(Start start) {
    {
      std::lock_guard<std::mutex> hold(exchange_->mutex);
      exchange_->completed = false;
    }
    if (handle_ == nullptr) return ERROR_WINHTTP_TIMEOUT;
    if (!start()) {
      const DWORD error = GetLastError();
      return failure(error != 0 ? error : ERROR_WINHTTP_INTERNAL_ERROR);
    }
    std::unique_lock<std::mutex> lock(exchange_->mutex);
    // WinHTTP may complete a step inside the call (a read whose data had already come), so the
    // wait below can return at once however late it is: the deadline is checked on its own too,
    // or a peer that trickles its answer would keep every read completing past the limit.
    if (!exchange_->changed.wait_until(lock, deadline_.end(), [this] { return exchange_->completed; })) {
      lock.unlock();
      close();
      return ERROR_WINHTTP_TIMEOUT;
    }
    const DWORD error = exchange_->status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR ? exchange_->error : 0;
    lock.unlock();
    return failure(error);
  }

  void close() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  // The outcome of a step that ended with `error` (0: none): past the deadline, whatever it was,
  // the time limit's failure, and the request is closed.
  DWORD failure(DWORD error) {
    if (std::chrono::steady_clock::now() < deadline_.end()) return error;
    close();
    return ERROR_WINHTTP_TIMEOUT;
  }

  HINTERNET handle_;
  const Deadline& deadline_;
  ExchangeShare exchange_;
  DWORD_PTR context_ = 0;
};

// The scheme to answer a proxy's challenge with, of those it offers; 0 for none. A password never
// crosses the link to the proxy in clear when the user asked for a TLS proxy: WinHTTP reaches
// every proxy without TLS, so Basic is left out for an "https://" address.
DWORD proxy_auth_scheme(HINTERNET request, bool clear_text_allowed) {
  DWORD supported = 0, first = 0, target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target)) return 0;
  for (DWORD scheme : {static_cast<DWORD>(WINHTTP_AUTH_SCHEME_NEGOTIATE), static_cast<DWORD>(WINHTTP_AUTH_SCHEME_NTLM),
                       static_cast<DWORD>(WINHTTP_AUTH_SCHEME_DIGEST), static_cast<DWORD>(WINHTTP_AUTH_SCHEME_BASIC)}) {
    if ((supported & scheme) == 0) continue;
    if (scheme == WINHTTP_AUTH_SCHEME_BASIC && !clear_text_allowed) continue;
    return scheme;
  }
  return 0;
}

// A header of the answer as WinHTTP has it (several of one name joined by ", "); nullopt when the
// answer has none.
std::optional<std::string> response_header(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return to_utf8(value);
}

// What says where the body ends: chunks, or a declared length that the body must reach. A body
// of 204 or 304 is empty whatever the head says.
struct BodyFraming {
  bool chunked = false;
  std::optional<unsigned long long> length;
};

BodyFraming body_framing(HINTERNET request, long status) {
  BodyFraming framing;
  if (status == 204 || status == 304) return framing;
  if (auto coding = response_header(request, WINHTTP_QUERY_TRANSFER_ENCODING)) {
    framing.chunked = ascii_lower(*coding).find("chunked") != std::string::npos;
    if (framing.chunked) return framing;
  }
  unsigned long long length = 0;
  if (auto declared = response_header(request, WINHTTP_QUERY_CONTENT_LENGTH);
      declared && parse_decimal(trim_unicode_whitespace(*declared), ~0ULL, length)) {
    framing.length = length;
  }
  return framing;
}

// A body that ended before its declared length, worded as libcurl words it on Linux.
std::string short_body_text(unsigned long long missing) {
  return "transfer closed with " + std::to_string(missing) + " bytes remaining to read";
}

// Why the body could not be read. Windows' WinHTTP reports a broken chunked framing as an answer it
// cannot read; that is worded as libcurl words it on Linux. (Wine's WinHTTP reads any chunk-size
// line and reports nothing.)
std::string body_failure_text(DWORD error, const BodyFraming& framing) {
  if (framing.chunked && error == ERROR_WINHTTP_INVALID_SERVER_RESPONSE) {
    return "Illegal or missing hexadecimal sequence in chunked-encoding";
  }
  return describe(error);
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
  std::optional<ProxyAddress> proxy;
  if (auto chosen = choose_proxy(secure ? "https" : "http", to_utf8(host), read_proxy_environment(),
                                 read_manual_settings())) {
    auto address = parse_proxy_address(*chosen);
    if (!address) return make_error(address.error());
    proxy = std::move(address).value();
  }
  const std::wstring proxy_server = proxy ? to_wide(proxy->server()) : std::wstring();
  InternetHandle session(WinHttpOpen(L"corvane/0.2.0",
                                     proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     proxy ? proxy_server.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                     WINHTTP_FLAG_ASYNC));
  if (session.h == nullptr) return make_error(describe(GetLastError()));
  set_timeouts(session.h, deadline);
  InternetHandle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
  if (connection.h == nullptr) return make_error(describe(GetLastError()));
  HINTERNET opened = WinHttpOpenRequest(connection.h, L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
  if (opened == nullptr) return make_error(describe(GetLastError()));
  AsyncRequest request(opened, deadline);
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.handle(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  set_timeouts(request.handle(), deadline);
  if (DWORD error = request.attach(); error != 0) return make_error(describe(error));

  Exchange& exchange = request.exchange();
  for (const auto& header : post.headers) exchange.headers += to_wide(header) + L"\r\n";
  exchange.body = post.body;

  HttpAnswer answer;
  // At most two rounds: the second answers a proxy's request for its credentials.
  for (int round = 0;; ++round) {
    DWORD error = request.step([&] {
      return WinHttpSendRequest(request.handle(), exchange.headers.c_str(), static_cast<DWORD>(exchange.headers.size()),
                                exchange.body.data(), static_cast<DWORD>(exchange.body.size()),
                                static_cast<DWORD>(exchange.body.size()), request.context());
    });
    if (error == 0) error = request.step([&] { return WinHttpReceiveResponse(request.handle(), nullptr); });
    if (error != 0) return make_error(describe(error));

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.handle(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return make_error(describe(GetLastError()));
    }
    answer.status = static_cast<long>(status);
    if (status != HTTP_STATUS_PROXY_AUTH_REQ || round > 0 || !proxy || !proxy->username) break;
    const DWORD scheme = proxy_auth_scheme(request.handle(), proxy->scheme == "http");
    if (scheme == 0) break;
    const std::wstring user = to_wide(*proxy->username);
    const std::wstring password = to_wide(proxy->password.value_or(std::string()));
    if (!WinHttpSetCredentials(request.handle(), WINHTTP_AUTH_TARGET_PROXY, scheme, user.c_str(), password.c_str(),
                               nullptr)) {
      break;
    }
  }

  answer.content_type = response_header(request.handle(), WINHTTP_QUERY_CONTENT_TYPE);
  const BodyFraming framing = body_framing(request.handle(), answer.status);

  const bool success = answer.status >= 200 && answer.status <= 299;
  const std::size_t limit = success ? post.success_body_limit : post.error_body_limit;
  std::string body;
  for (;;) {
    // Only what has come is read: a read for more would wait inside WinHTTP until it came.
    DWORD error = request.step([&] { return WinHttpQueryDataAvailable(request.handle(), nullptr); });
    DWORD read = 0;
    if (error == 0 && exchange.length > 0) {
      // One byte beyond the limit tells a body that does not fit.
      const std::size_t room = limit - body.size() + 1;
      const auto wanted = static_cast<DWORD>(std::min<std::size_t>({exchange.length, exchange.buffer.size(), room}));
      error = request.step([&] {
        return WinHttpReadData(request.handle(), exchange.buffer.data(), wanted, nullptr);
      });
      read = exchange.length;
    }
    if (error != 0) {
      answer.body = make_error(body_failure_text(error, framing));
      return answer;
    }
    if (read == 0) break;
    if (body.size() + read > limit) {
      body.append(exchange.buffer.data(), limit - body.size());
      // An error text needs no more than this; a success body must be whole.
      if (success) {
        answer.body = make_error("response body larger than " + std::to_string(limit) + " bytes");
      } else {
        answer.body = std::move(body);
      }
      return answer;
    }
    body.append(exchange.buffer.data(), read);
  }
  if (framing.length && body.size() < *framing.length) {
    answer.body = make_error(short_body_text(*framing.length - body.size()));
    return answer;
  }
  answer.body = std::move(body);
  return answer;
}

}  // namespace corvane::platform
