#pragma once
// Which TCP ports each process listens on, as the system itself tells it.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvane::platform {

// pid → its listening TCP ports: each list in the order first seen, without duplicates, never
// empty; a pid without listening ports has no member.
using PortMap = std::unordered_map<std::uint32_t, std::vector<std::uint16_t>>;

// The listening TCP ports of every process this program may look at, read from the system
// directly; std::nullopt where the system offers no such view, and the caller asks "netstat"
// instead. On Linux: the LISTEN sockets of /proc/net/tcp and /proc/net/tcp6 joined to pids
// through the socket inodes in /proc/<pid>/fd; never nullopt, an unreadable table gives an
// empty map.
std::optional<PortMap> listening_tcp_ports();

}  // namespace corvane::platform
