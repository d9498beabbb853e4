#pragma once
// The listening TCP ports of each process, for the scan.

#include <string_view>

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

// The port map of the scan: from the system directly where it offers a view (Linux), else from
// "netstat" with a limit of 5 s, whatever its exit code. Never fails: a failure is an empty map.
PortMap listening_ports();

}  // namespace corvane
