// Listening TCP sockets on Linux: the kernel's socket diagnostics (sock_diag over netlink) give
// the local port and inode of each socket in the LISTEN state without walking the established
// connections, which reading /proc/net/tcp does for every read; /proc/net/tcp{,6} remain the
// fallback where netlink is refused. Sockets are joined to processes through the socket inodes in
// /proc/<pid>/fd, only for the processes asked about.

#include "platform/listening_ports.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/linux/listen_sockets.h"

namespace corvane::platform {

namespace {

// The next blank-separated column of `line`, or an empty view at the end.
std::string_view next_column(std::string_view& line) {
  std::size_t begin = line.find_first_not_of(' ');
  if (begin == std::string_view::npos) {
    line = {};
    return {};
  }
  std::size_t end = line.find(' ', begin);
  if (end == std::string_view::npos) end = line.size();
  std::string_view column = line.substr(begin, end - begin);
  line.remove_prefix(end);
  return column;
}

bool parse_number(std::string_view s, int base, std::uint64_t& out) {
  if (s.empty()) return false;
  std::uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    if (n > (UINT64_MAX - d) / static_cast<unsigned>(base)) return false;
    n = n * static_cast<unsigned>(base) + d;
  }
  out = n;
  return true;
}

void add_socket(ListeningSockets::PortBySocket& sockets, std::uint64_t inode, std::uint16_t port) {
  if (inode != 0 && sockets.size() < linux_net::kMaxListenSockets) sockets.emplace(inode, port);
}

// One line of a /proc/net/tcp table; the header line does not read as a LISTEN socket.
void add_proc_line(std::string_view line, ListeningSockets::PortBySocket& sockets) {
  //   sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
  next_column(line);                                  // sl
  std::string_view local = next_column(line);         // address:port in hexadecimal
  next_column(line);                                  // remote address
  std::string_view state = next_column(line);         // 0A is LISTEN
  next_column(line);                                  // tx_queue:rx_queue
  next_column(line);                                  // tr:tm->when
  next_column(line);                                  // retrnsmt
  next_column(line);                                  // uid
  next_column(line);                                  // timeout
  std::string_view inode_text = next_column(line);    // inode
  if (state != "0A") return;
  std::size_t colon = local.rfind(':');
  std::uint64_t port = 0;
  std::uint64_t inode = 0;
  if (colon == std::string_view::npos || !parse_number(local.substr(colon + 1), 16, port) || port > 0xFFFF ||
      !parse_number(inode_text, 10, inode)) {
    return;
  }
  add_socket(sockets, inode, static_cast<std::uint16_t>(port));
}

// Closes a descriptor on every return path.
struct Descriptor {
  int fd;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

}  // namespace

namespace linux_net {

bool add_proc_listen_sockets(const char* path, ListeningSockets::PortBySocket& sockets) {
  Descriptor file(::open(path, O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return false;
  // Lines are about 150 bytes; a longer one (never written by the kernel) is skipped whole.
  constexpr std::size_t kChunk = 65536;
  constexpr std::size_t kLongestLine = 4096;
  std::string pending;  // the start of a line that the last piece cut
  bool skipping = false;
  bool header = true;
  char buf[kChunk];
  for (;;) {
    ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    std::string_view piece(buf, static_cast<std::size_t>(n));
    for (;;) {
      std::size_t eol = piece.find('\n');
      if (eol == std::string_view::npos) {
        if (!skipping && pending.size() + piece.size() <= kLongestLine) {
          pending.append(piece);
        } else {
          pending.clear();
          skipping = true;
        }
        break;
      }
      if (!skipping) {
        std::string_view line = piece.substr(0, eol);
        if (!pending.empty()) {
          pending.append(line);
          line = pending;
        }
        if (!header) add_proc_line(line, sockets);
      }
      header = false;
      skipping = false;
      pending.clear();
      piece.remove_prefix(eol + 1);
    }
  }
  if (!skipping && !pending.empty() && !header) add_proc_line(pending, sockets);
  return true;
}

bool add_netlink_listen_sockets(int family, ListeningSockets::PortBySocket& sockets) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);

  Descriptor channel(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (channel.fd < 0) return false;
  timeval wait{2, 0};
  if (::setsockopt(channel.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) return false;

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  constexpr std::uint32_t kSequence = 1;
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.header.nlmsg_seq = kSequence;
  ask.request.sdiag_family = static_cast<std::uint8_t>(family);
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = 1u << TCP_LISTEN;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(channel.fd, &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof ask)) {
    return false;
  }

  ListeningSockets::PortBySocket found;
  // The kernel fills each reply up to about 32 KiB; a reply cut short by the buffer fails.
  alignas(nlmsghdr) char buf[65536];
  for (;;) {
    if (Clock::now() > deadline) return false;
    iovec part{buf, sizeof buf};
    sockaddr_nl sender{};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t n = ::recvmsg(channel.fd, &message, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;  // refused, or no answer within the wait
    }
    if ((message.msg_flags & MSG_TRUNC) != 0 || sender.nl_pid != 0) return false;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != kSequence) continue;
      if (h->nlmsg_type == NLMSG_DONE) {
        // A dump that failed half-way ends with the error in its last message.
        if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(int))) {
          int error = 0;
          std::memcpy(&error, NLMSG_DATA(h), sizeof error);
          if (error < 0) return false;
        }
        for (const auto& [inode, port] : found) add_socket(sockets, inode, port);
        return true;
      }
      if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return false;
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return false;
      inet_diag_msg socket_info;
      std::memcpy(&socket_info, NLMSG_DATA(h), sizeof socket_info);
      if (socket_info.idiag_state != TCP_LISTEN || socket_info.idiag_inode == 0) continue;
      if (found.size() < kMaxListenSockets) found.emplace(socket_info.idiag_inode, ntohs(socket_info.id.idiag_sport));
    }
    if (left != 0) return false;  // a message cut short
  }
}

}  // namespace linux_net

std::optional<ListeningSockets> ListeningSockets::read() {
  PortBySocket sockets;
  if (!linux_net::add_netlink_listen_sockets(AF_INET, sockets)) linux_net::add_proc_listen_sockets("/proc/net/tcp", sockets);
  if (!linux_net::add_netlink_listen_sockets(AF_INET6, sockets)) {
    linux_net::add_proc_listen_sockets("/proc/net/tcp6", sockets);
  }
  return ListeningSockets(std::move(sockets));
}

PortMap ListeningSockets::ports_of(const std::vector<std::uint32_t>& pids) const {
  PortMap ports;
  if (port_by_socket_.empty()) return ports;
  std::unordered_set<std::uint32_t> looked_at;
  char path[64];
  char link[64];
  for (std::uint32_t pid : pids) {
    if (!looked_at.insert(pid).second) continue;
    std::snprintf(path, sizeof path, "/proc/%u/fd", pid);
    // Processes of other users cannot be looked into; they are skipped.
    DIR* fds = ::opendir(path);
    if (fds == nullptr) continue;
    int fds_fd = ::dirfd(fds);
    while (const dirent* fd_entry = ::readdir(fds)) {
      if (fd_entry->d_name[0] == '.') continue;
      ssize_t n = ::readlinkat(fds_fd, fd_entry->d_name, link, sizeof link - 1);
      if (n <= 0) continue;
      std::string_view target(link, static_cast<std::size_t>(n));
      // "socket:[12345]"
      if (!target.starts_with("socket:[") || !target.ends_with("]")) continue;
      std::uint64_t inode = 0;
      if (!parse_number(target.substr(8, target.size() - 9), 10, inode)) continue;
      auto found = port_by_socket_.find(inode);
      if (found == port_by_socket_.end()) continue;
      auto& list = ports[pid];
      if (std::find(list.begin(), list.end(), found->second) == list.end()) list.push_back(found->second);
    }
    ::closedir(fds);
  }
  return ports;
}

}  // namespace corvane::platform
