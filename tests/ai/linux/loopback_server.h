#pragma once
// A scripted HTTP peer on 127.0.0.1 for the AI request tests: it records every request's raw bytes
// (head and Content-Length body) and answers each with the same script.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

struct ServerScript {
  enum class Action {
    reply,         // send `reply` and close
    reply_endless, // send `reply`, then `chunk` over and over until the client goes away
    close,         // close without a byte
    silent,        // keep the connection open and never answer
  };
  Action action = Action::reply;
  std::string reply;
  std::string chunk;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(ServerScript script);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_address() const;

  struct Record {
    std::size_t connections = 0;        // every connection made, answered or not
    std::vector<std::string> requests;  // raw bytes of each request read
  };
  // Stops serving and reports what it saw, counting connections still waiting to be accepted.
  Record finish();

 private:
  void serve();
  void handle(int fd);

  ServerScript script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  Record record_;
  std::vector<int> held_;  // silent connections, closed at finish()
  std::thread thread_;
  bool finished_ = false;
};

// A scripted answer: status line, headers (each "Name: value"), Content-Length and
// "Connection: close" added, then the body.
std::string http_reply(const std::string& status_line, const std::vector<std::string>& headers,
                       const std::string& body);

// A 127.0.0.1 port on which nothing listens.
std::uint16_t closed_port();

}  // namespace corvane::testing
