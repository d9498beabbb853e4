#pragma once
// The listening TCP ports of each process, for the scan.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "inventory/run_with_timeout.h"
#include "platform/listening_ports.h"

namespace corvane {

using PortMap = platform::PortMap;

// The "netstat" call whose output read_netstat_listening() reads.
ExternalCommand netstat_command();

// Reads the output of `netstat -ano -p TCP`: lines whose columns (split at runs of Unicode white
// space) are at least five, with "TCP" first and "LISTENING" fourth; the fifth is the pid and the
// text after the last ":" of the second the port, both strict decimal numbers (an optional "+",
// digits only, within 32 and 16 bits). Every other line is skipped. Invalid UTF-8 is replaced.
PortMap read_netstat_listening(std::string_view stdout_bytes);

// The listening ports of the scan, read in two steps: the sockets while the scan's sampling pause
// runs, the processes they belong to once the scan knows which processes it lists.
class ListeningPorts {
 public:
  // The system's own table of listening sockets where it offers one (Linux), else the output of
  // "netstat" with a limit of 5 s, read whatever its exit code. Never fails: a failure gives no
  // ports.
  static ListeningPorts read();

  // The port map of the processes `pids`: only they are looked into. With "netstat" the map also
  // holds every other pid that netstat listed.
  PortMap ports_of(const std::vector<std::uint32_t>& pids) const;

 private:
  std::optional<platform::ListeningSockets> sockets_;
  PortMap from_netstat_;
};

}  // namespace corvane
