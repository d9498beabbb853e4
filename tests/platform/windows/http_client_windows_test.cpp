// The WinHTTP client against a loopback peer in plain HTTP (the program itself only ever sends to
// the providers' https addresses).
#include <gtest/gtest.h>
#include <asio.hpp>
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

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
  explicit Peer(std::function<PeerReply(const PeerRequest&)> reply)
      : reply_(std::move(reply)), acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~Peer() {
    stopping_ = true;
    asio::error_code ignored;
    asio::ip::tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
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
    const PeerReply reply = reply_(request);
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Answer\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(reply.body.size()) + "\r\n";
    for (const auto& header : reply.headers) out += header + "\r\n";
    out += "\r\n" + reply.body;
    asio::write(socket, asio::buffer(out), error);
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, error);
  }

  std::function<PeerReply(const PeerRequest&)> reply_;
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

}  // namespace
}  // namespace corvane::platform
