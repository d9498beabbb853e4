/*
 * Tests how listening TCP ports are found on Linux and tied to processes. ListeningSockets::read
 * takes a snapshot of the machine's listening sockets, and ports_of gives the ports of the
 * processes asked about. Two readers of the system's socket table, netlink and the /proc/net/tcp
 * files, are also called directly and must agree socket by socket, keyed by socket inode. The
 * tests open their own sockets or start a Python child, then read and compare; one forks a child
 * that loses netlink, and one feeds the /proc parser a made-up file.
 */
#include "platform/listening_ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>

#include "platform/linux/listen_sockets.h"
#include "platform/process_table.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

// A socket of this test process that closes itself.
struct Socket {
  int fd = -1;
  // SOCK_CLOEXEC closes these sockets across exec, so a program started from this process does not
  // hold them.
  explicit Socket(int family) : fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Returns the port the kernel chose for a socket bound to port 0; the family decides which address
// struct holds it.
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

// Passing pid twice checks that a duplicate in the request still yields at most one entry; a pid
// missing from the map gives an empty list here.
std::vector<std::uint16_t> ports_of(std::uint32_t pid) {
  auto sockets = ListeningSockets::read();
  EXPECT_TRUE(sockets.has_value());
  if (!sockets) return {};
  auto map = sockets->ports_of({pid, pid});
  EXPECT_LE(map.size(), 1u) << "only the process asked about is looked into";
  auto found = map.find(pid);
  return found == map.end() ? std::vector<std::uint16_t>{} : found->second;
}

// The socket's inode is the key both readers use; 0 means fstat failed.
std::uint64_t inode_of(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

// The sockets of both families as one reader gives them.
struct BothFamilies {
  // Socket inode to port.
  ListeningSockets::PortBySocket sockets;
  bool read = true;
};

BothFamilies through_netlink() {
  BothFamilies both;
  // Both calls add to one map, and && skips the IPv6 read once the IPv4 read fails.
  both.read = linux_net::add_netlink_listen_sockets(AF_INET, both.sockets) &&
              linux_net::add_netlink_listen_sockets(AF_INET6, both.sockets);
  return both;
}

BothFamilies from_proc() {
  BothFamilies both;
  both.read = linux_net::add_proc_listen_sockets("/proc/net/tcp", both.sockets) &&
              linux_net::add_proc_listen_sockets("/proc/net/tcp6", both.sockets);
  return both;
}

// The socket inodes that `sockets` gives the port `port`.
std::vector<std::uint64_t> inodes_with_port(const ListeningSockets::PortBySocket& sockets, std::uint16_t port) {
  std::vector<std::uint64_t> inodes;
  for (const auto& [inode, p] : sockets) {
    if (p == port) inodes.push_back(inode);
  }
  // Sorted so the two readers' lists compare equal whatever order their maps use.
  std::sort(inodes.begin(), inodes.end());
  return inodes;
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
  // again shares p4 with v4 but is its own IPv6 socket: ports_of lists p4 once, while each reader
  // holds both inodes.
  ASSERT_TRUE(listen_v6(again, p4));
  // A connected socket and a bound socket that does not listen are not listening ports.
  Socket client(AF_INET);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(p4);
  // The connection completes against v4's backlog without an accept, leaving client on an
  // ephemeral port that must not be reported.
  ASSERT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  std::uint16_t client_port = bound_port(client.fd);
  Socket quiet(AF_INET);
  ASSERT_TRUE(listen_v4(quiet, 0, false));

  auto ports = ports_of(current_pid());
  EXPECT_EQ(ports, (std::vector<std::uint16_t>{p4, p6})) << "client port " << client_port;

  // Both readers of the system's table agree on these sockets: the listening ones with their
  // ports, the connected and the merely bound ones absent.
  for (const BothFamilies& reader : {through_netlink(), from_proc()}) {
    ASSERT_TRUE(reader.read);
    // Each socket is looked up by its own inode, so again is checked even though its port repeats.
    for (auto [fd, port] : {std::pair{v4.fd, p4}, std::pair{v6.fd, p6}, std::pair{again.fd, p4}}) {
      auto found = reader.sockets.find(inode_of(fd));
      ASSERT_NE(found, reader.sockets.end()) << "port " << port;
      EXPECT_EQ(found->second, port);
    }
    EXPECT_EQ(reader.sockets.count(inode_of(client.fd)), 0u);
    EXPECT_EQ(reader.sockets.count(inode_of(quiet.fd)), 0u);
  }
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
  // Waits until the port accepts connections, so the read below cannot come before the child
  // listens.
  ASSERT_TRUE(corvane::testing::wait_for_listener(port, std::chrono::seconds(10)));
  // The child's port shows under its own pid; the test process never held that socket and must not
  // show it.
  EXPECT_EQ(ports_of(static_cast<std::uint32_t>(server.pid())), (std::vector<std::uint16_t>{port}));
  auto own = ports_of(current_pid());
  EXPECT_EQ(std::find(own.begin(), own.end(), port), own.end());

  // The socket is in the machine's table by either reader, with the same inode, though the
  // process is not asked about.
  BothFamilies netlink = through_netlink();
  BothFamilies proc = from_proc();
  ASSERT_TRUE(netlink.read && proc.read);
  EXPECT_EQ(inodes_with_port(netlink.sockets, port).size(), 1u);
  // Exactly one socket on the machine has the port, and both readers give that same inode.
  EXPECT_EQ(inodes_with_port(netlink.sockets, port), inodes_with_port(proc.sockets, port));
  auto sockets = ListeningSockets::read();
  ASSERT_TRUE(sockets.has_value());
  // Asking only about the test process leaves the child out, though its socket is in the table.
  EXPECT_EQ(sockets->ports_of({current_pid()}).count(static_cast<std::uint32_t>(server.pid())), 0u);
}

TEST(ListeningPorts, AProcessThatStartsListeningIsSeenByTheNextRead) {
  Socket s(AF_INET);
  ASSERT_TRUE(listen_v4(s, 0, false));
  const std::uint16_t port = bound_port(s.fd);
  // Taken while the socket is only bound; after listen succeeds, this snapshot must still lack it.
  auto before = ListeningSockets::read();
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(::listen(s.fd, 4), 0);
  // A table read before the socket listened does not know it; the next one does.
  auto earlier = before->ports_of({current_pid()})[current_pid()];
  EXPECT_EQ(std::find(earlier.begin(), earlier.end(), port), earlier.end());
  auto now = ports_of(current_pid());
  EXPECT_NE(std::find(now.begin(), now.end(), port), now.end());
}

// Makes netlink sockets fail with EACCES for the calling process from now on, as a confined
// system does.
bool refuse_netlink() {
  // The filter loads the syscall number and, if it is not socket, jumps three instructions to
  // ALLOW. Otherwise it loads the first argument, the family, and jumps one instruction to ALLOW
  // if that is not AF_NETLINK. Otherwise it returns EACCES as the call's error.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // An unprivileged filter needs no_new_privs set first, and neither can be undone for the
  // process, so only a forked child calls this.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(ListeningPorts, WithNetlinkRefusedTheProcTablesGiveTheSamePorts) {
  Socket v4(AF_INET);
  ASSERT_TRUE(listen_v4(v4, 0));
  Socket v6(AF_INET6);
  if (!listen_v6(v6, 0)) GTEST_SKIP() << "no IPv6 loopback";
  const std::vector<std::uint16_t> expected{bound_port(v4.fd), bound_port(v6.fd)};
  ASSERT_EQ(ports_of(current_pid()), expected);

  // A child of this process holds the same sockets; it refuses itself netlink and reads again.
  enum Outcome { kSame = 0, kNoConfinement = 10, kNetlinkStillWorks = 11, kOtherPorts = 12 };
  // The child inherits both listening sockets, so a correct read there gives the same ports under
  // its own pid.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes carry the outcome back, and _exit skips the exit handlers of the forked copy.
    if (!refuse_netlink()) ::_exit(kNoConfinement);
    ListeningSockets::PortBySocket probe;
    // Confirms that netlink is refused, so the read below must work without it.
    if (linux_net::add_netlink_listen_sockets(AF_INET, probe)) ::_exit(kNetlinkStillWorks);
    auto sockets = ListeningSockets::read();
    const auto self = static_cast<std::uint32_t>(::getpid());
    if (!sockets) ::_exit(kOtherPorts);
    auto map = sockets->ports_of({self});
    ::_exit(map.count(self) == 1 && map[self] == expected ? kSame : kOtherPorts);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // A system that refuses the filter skips the test instead of failing it.
  if (WEXITSTATUS(status) == kNoConfinement) GTEST_SKIP() << "this system lets no process confine itself";
  EXPECT_EQ(WEXITSTATUS(status), kSame);
}

TEST(ListeningPorts, ProcTableReadInPiecesWithLongAndCutLines) {
  corvane::testing::TempDir dir;
  const auto path = dir.path() / "tcp";
  std::string text =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  // Builds one line in the /proc/net/tcp layout with a hex local address and port, a state and an
  // inode; 0A is the listening state.
  auto line = [](int n, const char* local, const char* state, unsigned long inode) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "%4d: %s 00000000:0000 %s 00000000:00000000 00:00000000 00000000  1000        0 %lu 1 "
                  "0000000000000000 100 0 0 10 0\n",
                  n, local, state, inode);
    return std::string(buf);
  };
  // Enough lines that the 64 KiB pieces cut some of them.
  for (int i = 0; i < 2000; ++i) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", 10000 + i);
    // Even lines listen and odd ones (01) do not, so 1000 of the 2000 count.
    text += line(i, local, i % 2 == 0 ? "0A" : "01", 500000 + static_cast<unsigned long>(i));
  }
  text += std::string(70000, 'x') + "\n";                        // longer than any line: skipped
  text += line(2000, "00000000:1F90", "0A", 0);                   // no inode: skipped
  text += line(2001, "00000000:ZZZZ", "0A", 700001);              // no port: skipped
  // 0BB8 is port 3000.
  text += line(2002, "00000000:0BB8", "0A", 700002);
  text.pop_back();                                                // the last line without its end
  std::ofstream(path, std::ios::binary) << text;

  ListeningSockets::PortBySocket sockets;
  ASSERT_TRUE(linux_net::add_proc_listen_sockets(path.c_str(), sockets));
  // 1000 even lines plus inode 700002 make 1001.
  EXPECT_EQ(sockets.size(), 1001u);
  for (int i = 0; i < 2000; i += 2) {
    auto found = sockets.find(500000 + static_cast<unsigned long>(i));
    ASSERT_NE(found, sockets.end()) << i;
    EXPECT_EQ(found->second, 10000 + i);
  }
  EXPECT_EQ(sockets.count(500001), 0u);
  EXPECT_EQ(sockets.at(700002), 3000);
  // A missing file makes the reader report failure.
  EXPECT_FALSE(linux_net::add_proc_listen_sockets((dir.path() / "missing").c_str(), sockets));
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
  // Leaving the block closed the socket, so a fresh read must not list its port.
  auto closed = ports_of(current_pid());
  EXPECT_EQ(std::find(closed.begin(), closed.end(), port), closed.end());
}

}  // namespace
}  // namespace corvane::platform
