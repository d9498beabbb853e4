#include "ai/linux/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace corvane::testing {

namespace {

int listen_on_loopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen on 127.0.0.1 failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
}

std::size_t content_length(std::string_view head) {
  std::size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string_view::npos) {
    pos += 2;
    std::string_view rest = head.substr(pos);
    constexpr std::string_view name = "content-length:";
    if (rest.size() < name.size()) break;
    bool match = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
      char c = rest[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != name[i]) match = false;
    }
    if (match) return std::strtoul(std::string(rest.substr(name.size())).c_str(), nullptr, 10);
  }
  return 0;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

LoopbackServer::LoopbackServer(ServerScript script) : script_(std::move(script)) {
  listener_ = listen_on_loopback(port_);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() { finish(); }

std::string LoopbackServer::base_address() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackServer::serve() {
  while (!stopping_) {
    if (!readable(listener_, 20)) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      ++record_.connections;
    }
    handle(fd);
  }
}

void LoopbackServer::handle(int fd) {
  std::string request;
  std::size_t wanted = std::string::npos;
  char buf[65536];
  while (!stopping_ && (wanted == std::string::npos || request.size() < wanted)) {
    if (!readable(fd, 20)) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
    if (wanted == std::string::npos) {
      auto end = request.find("\r\n\r\n");
      if (end != std::string::npos) wanted = end + 4 + content_length(std::string_view(request).substr(0, end));
    }
  }
  {
    std::lock_guard lock(mutex_);
    record_.requests.push_back(request);
  }
  switch (script_.action) {
    case ServerScript::Action::reply:
      send_all(fd, script_.reply);
      break;
    case ServerScript::Action::reply_endless:
      if (send_all(fd, script_.reply)) {
        while (!stopping_ && send_all(fd, script_.chunk)) {
        }
      }
      break;
    case ServerScript::Action::close:
      break;
    case ServerScript::Action::silent: {
      std::lock_guard lock(mutex_);
      held_.push_back(fd);
      return;
    }
  }
  ::shutdown(fd, SHUT_WR);
  // Let the client read the whole answer before the socket goes away.
  while (!stopping_ && readable(fd, 200) && ::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  ::close(fd);
}

LoopbackServer::Record LoopbackServer::finish() {
  if (!finished_) {
    finished_ = true;
    stopping_ = true;
    thread_.join();
    // Connections the kernel completed but nobody accepted yet count too.
    ::fcntl(listener_, F_SETFL, O_NONBLOCK);
    while (true) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      ++record_.connections;
      ::close(fd);
    }
    ::close(listener_);
    for (int fd : held_) ::close(fd);
    held_.clear();
  }
  std::lock_guard lock(mutex_);
  return record_;
}

std::string http_reply(const std::string& status_line, const std::vector<std::string>& headers,
                       const std::string& body) {
  std::string out = status_line + "\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

std::uint16_t closed_port() {
  std::uint16_t port = 0;
  int fd = listen_on_loopback(port);
  ::close(fd);
  return port;
}

}  // namespace corvane::testing
