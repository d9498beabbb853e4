// Windows offers no view of the listening sockets by pid that this program reads directly: the
// caller asks "netstat -ano -p TCP" instead.

#include "platform/listening_ports.h"

namespace corvane::platform {

std::optional<PortMap> listening_tcp_ports() { return std::nullopt; }

}  // namespace corvane::platform
