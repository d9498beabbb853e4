#pragma once
// Which TCP ports processes listen on, as the system itself tells it.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::platform {

// pid → its listening TCP ports: each list in the order first seen, without duplicates, never
// empty; a pid without listening ports has no member.
using PortMap = std::unordered_map<std::uint32_t, std::vector<std::uint16_t>>;

// The listening TCP sockets of the machine (IPv4 and IPv6) as read at one moment, from which the
// ports of chosen processes are then found.
class ListeningSockets {
 public:
  // The system's id of each socket → its local port.
  using PortBySocket = std::unordered_map<std::uint64_t, std::uint16_t>;

  explicit ListeningSockets(PortBySocket sockets) : port_by_socket_(std::move(sockets)) {}

  // Reads the system's table of listening sockets; std::nullopt where the system offers no such
  // view, and the caller asks "netstat" instead. On Linux: the sockets in the LISTEN state
  // through a sock_diag netlink dump per address family, or, for a family the system refuses the
  // dump for, from /proc/net/tcp or /proc/net/tcp6; never nullopt there, an unreadable table holds
  // no sockets. At most 262,144 sockets are kept.
  static std::optional<ListeningSockets> read();

  // pid → its ports among these sockets, for the processes `pids` only: no other process is looked
  // into. A pid may be given more than once; one that has ended, or that this program may not
  // look into, has no member. On Linux the sockets are found through the socket inodes in
  // /proc/<pid>/fd, in the order of the descriptors.
  PortMap ports_of(const std::vector<std::uint32_t>& pids) const;

  const PortBySocket& sockets() const { return port_by_socket_; }

 private:
  PortBySocket port_by_socket_;
};

}  // namespace corvane::platform
