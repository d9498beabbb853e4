// The WinHTTP client against a loopback peer in plain HTTP (the program itself only ever sends to
// the providers' https addresses).
#include <gtest/gtest.h>
#include <asio.hpp>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "support/windows_child.h"

namespace corvane::platform {
namespace {

// What the peer read of one request.
struct PeerRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

struct PeerReply {
  int status = 200;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
};

// An HTTP/1.1 peer on 127.0.0.1 that answers every request with `reply` and closes, remembering
// what came.
class Peer {
 public:
  // What the peer does once it has read a request, in place of answering it: it may write what it
  // likes, and should return soon after `stopping` turns true.
  using Conversation = std::function<void(asio::ip::tcp::socket&, const std::atomic<bool>& stopping)>;

  explicit Peer(std::function<PeerReply(const PeerRequest&)> reply, const std::string& address = "127.0.0.1")
      : reply_(std::move(reply)), acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address(address), 0)) {
    thread_ = std::thread([this] { serve(); });
  }
  explicit Peer(Conversation conversation)
      : conversation_(std::move(conversation)),
        acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~Peer() {
    stopping_ = true;
    asio::error_code ignored;
    asio::ip::tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ignored);
    wake.close(ignored);
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  // Whether a conversation is going on now.
  bool talking() const { return talking_; }
  std::string address(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
  std::vector<PeerRequest> requests() {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (true) {
      asio::ip::tcp::socket socket(io_);
      asio::error_code error;
      acceptor_.accept(socket, error);
      if (stopping_) return;
      if (!error) answer(socket);
    }
  }

  void answer(asio::ip::tcp::socket& socket) {
    asio::error_code error;
    std::string data;
    asio::read_until(socket, asio::dynamic_buffer(data), "\r\n\r\n", error);
    if (error) return;
    PeerRequest request;
    const std::size_t head_end = data.find("\r\n\r\n");
    std::istringstream head(data.substr(0, head_end));
    std::string line;
    std::getline(head, line);
    std::istringstream first(line);
    first >> request.method >> request.target;
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers[name] = value;
    }
    const std::size_t length = std::stoul("0" + request.header("content-length"));
    request.body = data.substr(head_end + 4);
    if (request.body.size() < length) {
      std::string rest(length - request.body.size(), '\0');
      asio::read(socket, asio::buffer(rest), error);
      request.body += rest;
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      requests_.push_back(request);
    }
    if (conversation_) {
      talking_ = true;
      conversation_(socket, stopping_);
      talking_ = false;
      return;
    }
    const PeerReply reply = reply_(request);
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Answer\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(reply.body.size()) + "\r\n";
    for (const auto& header : reply.headers) out += header + "\r\n";
    out += "\r\n" + reply.body;
    asio::write(socket, asio::buffer(out), error);
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, error);
  }

  std::function<PeerReply(const PeerRequest&)> reply_;
  Conversation conversation_;
  std::atomic<bool> talking_{false};
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<PeerRequest> requests_;
};

HttpPost post_to(const std::string& url) {
  HttpPost post;
  post.url = url;
  post.headers = {"Authorization: Bearer sk-test", "Content-Type: application/json"};
  post.body = R"({"model":"m"})";
  post.time_limit = std::chrono::seconds(30);
  post.success_body_limit = 1000;
  post.error_body_limit = 100;
  return post;
}

// No proxy from the environment or the test machine's settings reaches the loopback tests.
class HttpClientWindows : public ::testing::Test {
 protected:
  testing::ScopedEnvironment a_{L"HTTP_PROXY", std::nullopt}, b_{L"http_proxy", std::nullopt},
      c_{L"ALL_PROXY", std::nullopt}, d_{L"all_proxy", std::nullopt}, e_{L"HTTPS_PROXY", std::nullopt},
      f_{L"https_proxy", std::nullopt};
};

TEST_F(HttpClientWindows, PostsTheHeadersAndBodyAndReadsTheAnswer) {
  Peer peer([](const PeerRequest&) {
    return PeerReply{200, {"Content-Type: application/json; charset=utf-8"}, R"({"choices":[]})"};
  });
  auto answer = http_post(post_to(peer.address("/v1/chat/completions?x=1")));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, 200);
  EXPECT_EQ(answer.value().content_type, "application/json; charset=utf-8");
  ASSERT_TRUE(answer.value().body.ok());
  EXPECT_EQ(answer.value().body.value(), R"({"choices":[]})");
  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions?x=1");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-test");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"model":"m"})");
}

TEST_F(HttpClientWindows, BodiesAreCappedAndRedirectsNotFollowed) {
  struct Case {
    int status;
    std::size_t length;
    bool body_ok;
    std::size_t kept;
  } cases[] = {
      {200, 1000, true, 1000},   // exactly the success cap
      {200, 1001, false, 0},     // beyond it: a failure
      {429, 5000, true, 100},    // an error body is cut at its cap
      {302, 10, true, 10},       // a redirect is the answer itself
  };
  for (const auto& c : cases) {
    Peer peer([&](const PeerRequest&) {
      PeerReply reply{c.status, {"Content-Type: text/plain"}, std::string(c.length, 'b')};
      if (c.status == 302) reply.headers.push_back("Location: http://127.0.0.1:1/elsewhere");
      return reply;
    });
    auto answer = http_post(post_to(peer.address("/p")));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value().status, c.status);
    ASSERT_EQ(answer.value().body.ok(), c.body_ok) << c.status << " " << c.length;
    if (c.body_ok) {
      EXPECT_EQ(answer.value().body.value().size(), c.kept);
    } else {
      EXPECT_EQ(answer.value().body.error(), "response body larger than 1000 bytes");
    }
    EXPECT_EQ(peer.requests().size(), 1u);
  }
}

TEST_F(HttpClientWindows, NoPeerGivesTheClientsText) {
  std::uint16_t port = 0;
  {
    Peer gone([](const PeerRequest&) { return PeerReply{}; });
    port = static_cast<std::uint16_t>(gone.port());
  }
  auto answer = http_post(post_to("http://127.0.0.1:" + std::to_string(port) + "/p"));
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("(os error "), std::string::npos) << answer.error();
  auto bad = http_post(post_to("ftp://127.0.0.1/p"));
  ASSERT_FALSE(bad.ok());
}

// Both the environment and the user's manual settings (written to this Wine prefix's registry for
// the test) send the request to the proxy, in absolute form.
TEST_F(HttpClientWindows, TheProxyComesFromTheEnvironmentOrTheUsersSettings) {
  Peer proxy([](const PeerRequest&) { return PeerReply{502, {"Content-Type: text/plain"}, "from the proxy"}; });
  const std::string target = "http://provider.invalid/v1/chat/completions";
  {
    testing::ScopedEnvironment via(L"HTTP_PROXY", std::wstring(L"http://127.0.0.1:") + std::to_wstring(proxy.port()));
    auto answer = http_post(post_to(target));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value().status, 502);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                            nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD on = 1, off = 0;
  const std::wstring server = L"http=127.0.0.1:" + std::to_wstring(proxy.port());
  RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
  RegSetValueExW(key, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                 static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t)));
  RegSetValueExW(key, L"ProxyOverride", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"<local>"), 8 * sizeof(wchar_t));
  auto answer = http_post(post_to(target));
  RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
  RegCloseKey(key);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, 502);
  auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    // The absolute form, with or without the default port.
    EXPECT_TRUE(r.target == "http://provider.invalid/v1/chat/completions" ||
                r.target == "http://provider.invalid:80/v1/chat/completions")
        << r.target;
    EXPECT_EQ(r.header("host"), "provider.invalid");
    EXPECT_EQ(r.body, R"({"model":"m"})");
  }
}

// Says nothing for up to a minute, or until the test ends.
void keep_silent(asio::ip::tcp::socket&, const std::atomic<bool>& stopping) {
  for (int i = 0; i < 1200 && !stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Writes `text`, then each of `pieces` with a pause of `pause` before it, for up to a minute, or
// until the test ends.
Peer::Conversation trickle(std::string text, std::vector<std::string> pieces, std::chrono::milliseconds pause) {
  return [text, pieces, pause](asio::ip::tcp::socket& socket, const std::atomic<bool>& stopping) {
    asio::error_code error;
    asio::write(socket, asio::buffer(text), error);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (std::size_t i = 0; i < pieces.size() && !stopping && !error && std::chrono::steady_clock::now() < end; ++i) {
      std::this_thread::sleep_for(pause);
      asio::write(socket, asio::buffer(pieces[i]), error);
    }
  };
}

// `text` one byte at a time.
std::vector<std::string> bytes_of(const std::string& text) {
  std::vector<std::string> pieces;
  for (char c : text) pieces.emplace_back(1, c);
  return pieces;
}

// The time limit ends the whole request soon after it passes, whatever the peer does: silent after
// the request, a head that comes one byte at a time, a body that does (shorter and longer than
// the client's read buffer), or a chunked body in small chunks. Each peer would keep the request
// open for a minute; the answer comes while it is still at it.
TEST_F(HttpClientWindows, TheTimeLimitEndsTheRequestWhateverThePeerDoes) {
  // WinHTTP's text for ERROR_WINHTTP_TIMEOUT, which says so as libcurl's does on Linux.
  const auto timed_out = [](const std::string& text) {
    return text.find("timed out") != std::string::npos && text.ends_with(" (os error 12002)");
  };
  const auto body_head = [](std::size_t length) {
    // The body's first byte comes with the head: WinHTTP has data at hand when it is first asked.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\nb";
  };
  std::vector<std::string> chunks(6000, "10\r\n" + std::string(16, 'c') + "\r\n");
  struct Case {
    std::string what;
    Peer::Conversation peer;
    bool head_comes;  // the failure is the body's, after a 200
  } cases[] = {
      {"silent", keep_silent, false},
      {"trickling head",
       trickle("", bytes_of("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + std::string(300, 'x')),
               std::chrono::milliseconds(200)),
       false},
      {"trickling body of 300", trickle(body_head(300), bytes_of(std::string(299, 'b')), std::chrono::milliseconds(200)),
       true},
      {"trickling body of 65536",
       trickle(body_head(65536), bytes_of(std::string(1200, 'b')), std::chrono::milliseconds(50)), true},
      {"trickling body of 65537",
       trickle(body_head(65537), bytes_of(std::string(1200, 'b')), std::chrono::milliseconds(50)), true},
      {"trickling body of 100000",
       trickle(body_head(100000), bytes_of(std::string(1200, 'b')), std::chrono::milliseconds(100)), true},
      {"a chunk, then silence",
       [](asio::ip::tcp::socket& socket, const std::atomic<bool>& stopping) {
         trickle("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" + std::string(16, 'c') + "\r\n", {},
                 std::chrono::milliseconds(0))(socket, stopping);
         keep_silent(socket, stopping);
       },
       true},
      {"trickling chunks",
       trickle("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks[0],
               chunks, std::chrono::milliseconds(10)),
       true},
  };
  const auto limit = std::chrono::seconds(2);
  for (const auto& c : cases) {
    Peer peer(c.peer);
    HttpPost post = post_to(peer.address("/p"));
    post.time_limit = limit;
    post.success_body_limit = 4u << 20;  // the chunks stay far below it for a minute
    const auto start = std::chrono::steady_clock::now();
    auto answer = http_post(post);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(peer.talking()) << c.what << ": the answer came only when the peer gave up";
    EXPECT_LE(elapsed, limit + std::chrono::milliseconds(1500))
        << c.what << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    if (!c.head_comes) {
      ASSERT_FALSE(answer.ok()) << c.what;
      EXPECT_TRUE(timed_out(answer.error())) << c.what << ": " << answer.error();
      continue;
    }
    ASSERT_TRUE(answer.ok()) << c.what << ": " << answer.error();
    EXPECT_EQ(answer.value().status, 200) << c.what;
    ASSERT_FALSE(answer.value().body.ok()) << c.what;
    EXPECT_TRUE(timed_out(answer.value().body.error())) << c.what << ": " << answer.value().body.error();
  }
}

// A body that ends before its declared length, or whose chunked framing is broken, is a transfer
// failure worded as on Linux (libcurl's words), whatever the status: an error text cut short is no
// provider's message. The peer closes cleanly after what it sends.
TEST_F(HttpClientWindows, ABodyCutShortOrWithBrokenChunksIsATransferFailure) {
  struct Case {
    std::string reply;
    long status;
    std::optional<std::string> failure;  // nullopt: the body is read whole
    std::string body;
    bool wine_shows_it = true;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'a'), 200,
       "transfer closed with 900 bytes remaining to read", ""},
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\nbusy", 503,
       "transfer closed with 96 bytes remaining to read", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n" + std::string(65537, 'a'), 200,
       "transfer closed with 4463 bytes remaining to read", ""},
      // Whole, or nothing declared: no failure.
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, std::nullopt, "hello"},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end", 200, std::nullopt, "until the end"},
      {"HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", 204, std::nullopt, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200, std::nullopt, "hello"},
      // Wine's WinHTTP skips what is not a hex digit in a chunk-size line ("ZZZZ" reads as the last
      // chunk) and takes a chunked body that stops as whole: nothing there tells them apart.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nZZZZ\r\nabc\r\n0\r\n\r\n", 200,
       "Illegal or missing hexadecimal sequence in chunked-encoding", "", false},
  };
  for (const auto& c : cases) {
    if (!c.wine_shows_it && testing::running_under_wine()) continue;
    Peer peer([&c](asio::ip::tcp::socket& socket, const std::atomic<bool>&) {
      asio::error_code error;
      asio::write(socket, asio::buffer(c.reply), error);
    });
    HttpPost post = post_to(peer.address("/p"));
    post.success_body_limit = 100000;
    post.error_body_limit = 100000;
    auto answer = http_post(post);
    ASSERT_TRUE(answer.ok()) << c.reply.substr(0, 60) << ": " << answer.error();
    EXPECT_EQ(answer.value().status, c.status);
    if (c.failure) {
      ASSERT_FALSE(answer.value().body.ok()) << c.reply.substr(0, 60);
      EXPECT_EQ(answer.value().body.error(), *c.failure);
    } else {
      ASSERT_TRUE(answer.value().body.ok()) << c.reply.substr(0, 60) << ": " << answer.value().body.error();
      EXPECT_EQ(answer.value().body.value(), c.body);
    }
  }
}

std::string basic(const std::string& credentials) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "Basic ";
  for (std::size_t i = 0; i < credentials.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(credentials[i]) << 16;
    if (i + 1 < credentials.size()) n |= static_cast<unsigned char>(credentials[i + 1]) << 8;
    if (i + 2 < credentials.size()) n |= static_cast<unsigned char>(credentials[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < credentials.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < credentials.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// A proxy that asks for "ana" and "s3cr@t:x" and answers 502 once it has them.
std::function<PeerReply(const PeerRequest&)> guarded_proxy() {
  return [](const PeerRequest& request) {
    if (request.header("proxy-authorization") != basic("ana:s3cr@t:x")) {
      return PeerReply{407, {"Proxy-Authenticate: Basic realm=\"corp\"", "Content-Type: text/plain"}, "who are you"};
    }
    return PeerReply{502, {"Content-Type: text/plain"}, "from the proxy"};
  };
}

class ManualProxy {
 public:
  explicit ManualProxy(const std::wstring& server) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0, nullptr,
                    0, KEY_SET_VALUE, nullptr, &key_, nullptr);
    const DWORD on = 1;
    RegSetValueExW(key_, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    RegSetValueExW(key_, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                   static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t)));
    RegDeleteValueW(key_, L"ProxyOverride");
  }
  ~ManualProxy() {
    const DWORD off = 0;
    RegSetValueExW(key_, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
    RegCloseKey(key_);
  }
  ManualProxy(const ManualProxy&) = delete;
  ManualProxy& operator=(const ManualProxy&) = delete;

 private:
  HKEY key_ = nullptr;
};

// Proxies as users write them: any letter case in the scheme, "https://", credentials taken out of
// the address and given to the proxy when it asks, in a variable and in the manual settings.
TEST_F(HttpClientWindows, ProxyAddressesAsUsersWriteThemWithTheirCredentials) {
  Peer proxy(guarded_proxy());
  const std::string target = "http://provider.invalid/v1/chat/completions";
  const std::wstring port = std::to_wstring(proxy.port());
  const std::wstring with_credentials = L"ana:s3cr%40t%3Ax@127.0.0.1:" + port;
  struct Case {
    std::optional<std::wstring> variable;
    std::optional<std::wstring> manual;
    long status;
    std::string sent_credentials;  // the Proxy-Authorization of the last request
  } cases[] = {
      {L"Http://" + with_credentials, std::nullopt, 502, basic("ana:s3cr@t:x")},
      {L"HTTP://" + with_credentials + L"/", std::nullopt, 502, basic("ana:s3cr@t:x")},
      {std::nullopt, L"http=http://" + with_credentials, 502, basic("ana:s3cr@t:x")},
      {std::nullopt, with_credentials, 502, basic("ana:s3cr@t:x")},
      // No credentials, or wrong ones: the proxy's refusal is the answer.
      {L"https://127.0.0.1:" + port, std::nullopt, 407, ""},
      {L"http://ana:wrong@127.0.0.1:" + port, std::nullopt, 407, basic("ana:wrong")},
      // WinHTTP reaches a proxy without TLS: a password meant for a TLS proxy never goes in clear.
      {L"https://" + with_credentials, std::nullopt, 407, ""},
  };
  for (const auto& c : cases) {
    testing::ScopedEnvironment variable(L"HTTP_PROXY", c.variable);
    std::optional<ManualProxy> manual;
    if (c.manual) manual.emplace(*c.manual);
    const std::size_t before = proxy.requests().size();
    auto answer = http_post(post_to(target));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value().status, c.status);
    const auto requests = proxy.requests();
    // The first try, and at most two more once the proxy has asked.
    ASSERT_GT(requests.size(), before);
    EXPECT_LE(requests.size() - before, 3u);
    EXPECT_EQ(requests.back().header("proxy-authorization"), c.sent_credentials);
    EXPECT_EQ(requests.back().header("host"), "provider.invalid");
    EXPECT_EQ(requests.back().body, R"({"model":"m"})");
  }
}

// An IPv6 address in brackets reaches a proxy on ::1. Wine's WinHTTP (8.0) takes a proxy's host up
// to its first colon, so there the address reads as "[" and no proxy is found; the text handed to
// WinHTTP ("[::1]:8080") is tested with the proxy reader's table on both builds.
TEST_F(HttpClientWindows, AnIpv6ProxyAddressIsUsed) {
  if (testing::running_under_wine()) GTEST_SKIP() << "Wine's WinHTTP reads no IPv6 proxy address";
  Peer proxy([](const PeerRequest&) { return PeerReply{502, {"Content-Type: text/plain"}, "from the proxy"}; }, "::1");
  testing::ScopedEnvironment variable(L"HTTP_PROXY", L"http://[::1]:" + std::to_wstring(proxy.port()));
  auto answer = http_post(post_to("http://provider.invalid/v1/chat/completions"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, 502);
  EXPECT_EQ(proxy.requests().size(), 1u);
}

// A scheme WinHTTP cannot use fails at once with a text that names it and leaves out the password.
TEST_F(HttpClientWindows, ASocksProxyFailsAtOnceNamingItsScheme) {
  Peer proxy([](const PeerRequest&) { return PeerReply{502, {}, ""}; });
  const std::wstring port = std::to_wstring(proxy.port());
  {
    testing::ScopedEnvironment variable(L"HTTP_PROXY", L"SOCKS5h://ana:topsecret@127.0.0.1:" + port);
    auto answer = http_post(post_to("http://provider.invalid/p"));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(),
              "proxy socks5h:// não suportado: o Windows só usa proxies http:// e https:// (ajuste a variável de proxy "
              "ou as configurações de proxy do sistema)");
  }
  {
    ManualProxy manual(L"socks=127.0.0.1:" + port);
    auto answer = http_post(post_to("http://provider.invalid/p"));
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(answer.error().starts_with("proxy socks:// não suportado")) << answer.error();
  }
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace corvane::platform
