// Windows offers no view of the listening sockets by pid that this program reads directly: the
// caller asks "netstat -ano -p TCP" instead.

#include "platform/listening_ports.h"

namespace corvane::platform {

std::optional<ListeningSockets> ListeningSockets::read() { return std::nullopt; }

PortMap ListeningSockets::ports_of(const std::vector<std::uint32_t>& /*pids*/) const { return {}; }

}  // namespace corvane::platform
