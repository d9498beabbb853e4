#pragma once
// The two readers of the system's listening TCP sockets behind ListeningSockets::read on Linux.

#include <cstddef>

#include "platform/listening_ports.h"

namespace corvane::platform::linux_net {

// The most sockets either reader keeps; the rest of a larger table is left out.
inline constexpr std::size_t kMaxListenSockets = 262144;

// Adds the sockets of `family` (AF_INET or AF_INET6) in the LISTEN state, asked of the kernel
// through a sock_diag netlink dump that walks only its listening sockets. False, with `sockets`
// unchanged, when the system refuses the dump (no netlink, no socket diagnostics) or its reply does
// not read; each receive waits at most 2 s, and no receive starts once 5 s have passed.
bool add_netlink_listen_sockets(int family, ListeningSockets::PortBySocket& sockets);

// Adds the LISTEN sockets of one /proc/net table (/proc/net/tcp, /proc/net/tcp6), read in pieces
// of 64 KiB. False when it cannot be opened or read.
bool add_proc_listen_sockets(const char* path, ListeningSockets::PortBySocket& sockets);

}  // namespace corvane::platform::linux_net
