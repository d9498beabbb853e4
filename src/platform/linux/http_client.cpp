// The HTTP client on Linux: libcurl, its own easy handle per call.

#include "platform/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::platform {

namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyCleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListCleanup {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

std::string_view trim_header_value(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) {
    v.remove_suffix(1);
  }
  return v;
}

// What the callbacks learn about the answer while libcurl reads it.
struct Transfer {
  std::size_t success_limit = 0;
  std::size_t error_limit = 0;
  long status = 0;          // of the latest status line
  bool head_complete = false;  // the head of a final (non-1xx) answer has ended
  std::optional<std::string> content_type;
  std::string body;
  bool over_limit = false;  // the body went beyond its limit and the transfer was stopped

  bool success() const { return status >= 200 && status <= 299; }
  std::size_t body_limit() const { return success() ? success_limit : error_limit; }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t.head_complete) return n;  // trailers of a chunked body
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 200 OK", "HTTP/2 200": a new head begins (after a 1xx answer, too).
    t.status = 0;
    t.content_type.reset();
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        t.status = t.status * 10 + (line[i] - '0');
        if (t.status > 999) break;
      }
    }
  } else if (line == "\r\n" || line == "\n") {
    if (t.status >= 200) t.head_complete = true;
  } else if (starts_with_ci(line, "content-type:") && !t.content_type) {
    t.content_type = std::string(trim_header_value(line.substr(13)));
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::size_t room = t.body_limit() - t.body.size();
  if (n > room) {
    t.body.append(data, room);
    t.over_limit = true;
    return 0;  // stops the transfer with CURLE_WRITE_ERROR
  }
  t.body.append(data, n);
  return n;
}

std::string describe(CURLcode code, const char* detail) {
  if (detail != nullptr && detail[0] != '\0') return detail;
  return curl_easy_strerror(code);
}

}  // namespace

Result<HttpAnswer> http_post(const HttpPost& post) {
  global_init_once();
  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  if (!easy) return make_error("could not create an HTTP client");
  CURL* c = easy.get();

  Transfer transfer;
  transfer.success_limit = post.success_body_limit;
  transfer.error_limit = post.error_body_limit;
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_slist* list = nullptr;
  std::vector<std::string> header_lines = post.headers;
  // libcurl would otherwise ask for "100 Continue" before a larger body and wait for it.
  header_lines.push_back("Expect:");
  for (const std::string& header : header_lines) {
    curl_slist* next = curl_slist_append(list, header.c_str());
    if (next == nullptr) {
      curl_slist_free_all(list);
      return make_error("out of memory while building the request");
    }
    list = next;
  }
  std::unique_ptr<curl_slist, ListCleanup> headers(list);

  std::string_view url = post.url;
  const char* protocols = url.starts_with("http://") ? "http" : "https";

  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_URL, post.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(post.time_limit.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, post.body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
  // A proxy's answer to CONNECT is not the provider's head.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Certificates come from the system store libcurl was built with; proxies from ALL_PROXY,
  // HTTPS_PROXY, HTTP_PROXY and NO_PROXY, which libcurl reads itself. No proxy discovery.

  CURLcode code = curl_easy_perform(c);

  if (!transfer.head_complete) {
    if (code == CURLE_OK) return make_error("the server sent no HTTP answer");
    return make_error(describe(code, error_buffer));
  }

  HttpAnswer answer;
  answer.status = transfer.status;
  answer.content_type = transfer.content_type;
  if (code == CURLE_OK) {
    answer.body = std::move(transfer.body);
  } else if (transfer.over_limit && !transfer.success()) {
    answer.body = std::move(transfer.body);  // the error text needs no more than this
  } else if (transfer.over_limit) {
    answer.body = make_error("response body larger than " + std::to_string(post.success_body_limit) + " bytes");
  } else {
    answer.body = make_error(describe(code, error_buffer));
  }
  return answer;
}

}  // namespace corvane::platform
