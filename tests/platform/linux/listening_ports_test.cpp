#include "platform/listening_ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/process_table.h"
#include "support/child_process.h"

namespace corvane::platform {
namespace {

// A socket of this test process that closes itself.
struct Socket {
  int fd = -1;
  explicit Socket(int family) : fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

std::uint16_t bound_port(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

bool listen_v4(Socket& s, std::uint16_t port, bool listen = true) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return ::bind(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && (!listen || ::listen(s.fd, 4) == 0);
}

bool listen_v6(Socket& s, std::uint16_t port) {
  int one = 1;
  ::setsockopt(s.fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  addr.sin6_port = htons(port);
  return ::bind(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(s.fd, 4) == 0;
}

std::vector<std::uint16_t> ports_of(std::uint32_t pid) {
  auto map = listening_tcp_ports();
  EXPECT_TRUE(map.has_value());
  if (!map) return {};
  auto found = map->find(pid);
  return found == map->end() ? std::vector<std::uint16_t>{} : found->second;
}

TEST(ListeningPorts, OwnSocketsOnIpv4AndIpv6InOrderWithoutDuplicates) {
  Socket v4(AF_INET);
  ASSERT_TRUE(listen_v4(v4, 0));
  std::uint16_t p4 = bound_port(v4.fd);
  Socket v6(AF_INET6);
  if (!listen_v6(v6, 0)) GTEST_SKIP() << "no IPv6 loopback";
  std::uint16_t p6 = bound_port(v6.fd);
  // The same port once more on the other family: listed once.
  Socket again(AF_INET6);
  ASSERT_TRUE(listen_v6(again, p4));
  // A connected socket and a bound socket that does not listen are not listening ports.
  Socket client(AF_INET);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(p4);
  ASSERT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  std::uint16_t client_port = bound_port(client.fd);
  Socket quiet(AF_INET);
  ASSERT_TRUE(listen_v4(quiet, 0, false));

  auto ports = ports_of(current_pid());
  EXPECT_EQ(ports, (std::vector<std::uint16_t>{p4, p6})) << "client port " << client_port;
}

TEST(ListeningPorts, APortBelongsToTheChildThatListens) {
  std::uint16_t port = corvane::testing::free_tcp_port();
  corvane::testing::Child server(
      {"/usr/bin/python3", "-c",
       "import socket, time\n"
       "s = socket.socket(socket.AF_INET6)\n"
       "s.bind(('::', " + std::to_string(port) + "))\n"
       "s.listen()\n"
       "time.sleep(60)\n"});
  ASSERT_TRUE(corvane::testing::wait_for_listener(port, std::chrono::seconds(10)));
  EXPECT_EQ(ports_of(static_cast<std::uint32_t>(server.pid())), (std::vector<std::uint16_t>{port}));
  auto own = ports_of(current_pid());
  EXPECT_EQ(std::find(own.begin(), own.end(), port), own.end());
}

TEST(ListeningPorts, AClosedSocketIsGone) {
  std::uint16_t port = 0;
  {
    Socket s(AF_INET);
    ASSERT_TRUE(listen_v4(s, 0));
    port = bound_port(s.fd);
    auto open = ports_of(current_pid());
    EXPECT_NE(std::find(open.begin(), open.end(), port), open.end());
  }
  auto closed = ports_of(current_pid());
  EXPECT_EQ(std::find(closed.begin(), closed.end(), port), closed.end());
}

}  // namespace
}  // namespace corvane::platform
