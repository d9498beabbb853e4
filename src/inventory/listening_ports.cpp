/*
 * Gathers the listening TCP ports of each process. The platform's socket table is preferred, and
 * running "netstat" and parsing its text is the fallback. ListeningPorts::read fills one of its
 * two members, and ports_of answers from whichever was filled. It filters by pid only when the
 * socket table was read.
 */
#include "inventory/listening_ports.h"

#include <algorithm>

#include "common/text.h"

namespace corvane {

ExternalCommand netstat_command() { return ExternalCommand{"netstat", {"-ano", "-p", "TCP"}, kCreateNoWindow}; }

PortMap read_netstat_listening(std::string_view stdout_bytes) {
  PortMap ports;
  const std::string text = decode_utf8_lossy(stdout_bytes);
  for (std::string_view line : split_lines(text)) {
    auto columns = split_unicode_whitespace(line);
    // The expected columns are protocol, local address, foreign address, state and pid.
    if (columns.size() < 5 || columns[0] != "TCP" || columns[3] != "LISTENING") continue;
    unsigned long long pid = 0;
    // The 32-bit limit makes the later cast to std::uint32_t lossless. The port limit at the later
    // parse does the same for std::uint16_t.
    if (!parse_decimal(columns[4], 0xFFFFFFFFull, pid)) continue;
    std::string_view local = columns[1];
    // The last colon is used, so an address such as "[::]:8080" yields 8080.
    std::size_t colon = local.rfind(':');
    if (colon != std::string_view::npos) local.remove_prefix(colon + 1);
    unsigned long long port = 0;
    if (!parse_decimal(local, 0xFFFFull, port)) continue;
    auto& list = ports[static_cast<std::uint32_t>(pid)];
    // A port that appears again for the same pid is kept once.
    if (std::find(list.begin(), list.end(), static_cast<std::uint16_t>(port)) == list.end()) {
      list.push_back(static_cast<std::uint16_t>(port));
    }
  }
  return ports;
}

ListeningPorts ListeningPorts::read() {
  ListeningPorts ports;
  ports.sockets_ = platform::ListeningSockets::read();
  // netstat runs only when the socket table could not be read.
  if (ports.sockets_) return ports;
  auto output = run_with_timeout(netstat_command(), std::chrono::seconds(5));
  // A failed or timed-out run leaves the map empty.
  if (output) ports.from_netstat_ = read_netstat_listening(output.value().stdout_bytes);
  return ports;
}

PortMap ListeningPorts::ports_of(const std::vector<std::uint32_t>& pids) const {
  if (sockets_) return sockets_->ports_of(pids);
  return from_netstat_;
}

}  // namespace corvane
