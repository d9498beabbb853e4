/*
 * Turns the output of the Docker client's ps command into container records. docker_containers
 * runs the command with a time limit. read_docker_ps_output then decodes the output lossily,
 * splits it into lines and takes containers one at a time through next_docker_container. That
 * function reads each line as JSON into a DockerPsLine and turns its port text into numbers. Lines
 * that do not read are dropped, so one bad line loses no others.
 */
#include "inventory/docker_containers.h"

#include <algorithm>

#include "common/json_read.h"
#include "common/text.h"

namespace corvane {

namespace {

DockerPsLine read_line_value(const json::Value& v) {
  // The indices passed to required() below follow the order of this list of names.
  json::RecordFields f(v, "DockerPsLine", {"ID", "Names", "Image", "Ports", "Status", "Command"});
  DockerPsLine line;
  line.id = json::read_string(f.required(0));
  line.names = json::read_string(f.required(1));
  line.image = json::read_string(f.required(2));
  line.ports = json::read_string(f.required(3));
  line.status = json::read_string(f.required(4));
  line.command = json::read_string(f.required(5));
  return line;
}

}  // namespace

ExternalCommand docker_ps_command() {
  // The Docker client is a Go program: with one processor for its runtime it lists the containers
  // as well for about a third less processor time. A GOMAXPROCS of the user's own goes first.
  return ExternalCommand{"docker", {"ps", "--format", "{{json .}}"}, kCreateNoWindow, {{"GOMAXPROCS", "1"}}};
}

Result<DockerPsLine> read_docker_ps_line(std::string_view line) { return json::read_text(line, read_line_value); }

std::vector<std::uint16_t> parse_docker_ports(std::string_view ports_text) {
  std::vector<std::uint16_t> ports;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = ports_text.find(',', start);
    std::string_view piece =
        ports_text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    piece = trim_unicode_whitespace(piece);
    std::size_t arrow = piece.find("->");
    // Only the host side before "->" counts; the container port after it is dropped.
    if (arrow != std::string_view::npos) piece = piece.substr(0, arrow);
    std::size_t colon = piece.rfind(':');
    if (colon != std::string_view::npos) piece.remove_prefix(colon + 1);
    unsigned long long port = 0;
    // A linear search keeps first-seen order and drops the IPv6 repeat of an IPv4 mapping with the
    // same port.
    if (parse_decimal(piece, 0xFFFFull, port) &&
        std::find(ports.begin(), ports.end(), static_cast<std::uint16_t>(port)) == ports.end()) {
      ports.push_back(static_cast<std::uint16_t>(port));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return ports;
}

std::optional<ContainerInfo> next_docker_container(const std::vector<std::string_view>& lines,
                                                   std::size_t& next_line) {
  while (next_line < lines.size()) {
    // next_line moves on before the read, so a line that is skipped or returned is never read
    // again.
    auto read = read_docker_ps_line(lines[next_line++]);
    if (!read) continue;
    DockerPsLine& line = read.value();
    ContainerInfo info;
    info.id = std::move(line.id);
    info.names = std::move(line.names);
    info.image = std::move(line.image);
    info.ports = parse_docker_ports(line.ports);
    info.status = std::move(line.status);
    info.command = std::move(line.command);
    return info;
  }
  return std::nullopt;
}

std::vector<ContainerInfo> read_docker_ps_output(std::string_view stdout_bytes) {
  // The line views point into `text`, which stays alive until the containers are built.
  const std::string text = decode_utf8_lossy(stdout_bytes);
  const auto lines = split_lines(text);
  std::vector<ContainerInfo> containers;
  std::size_t next = 0;
  while (auto container = next_docker_container(lines, next)) containers.push_back(std::move(*container));
  return containers;
}

std::vector<ContainerInfo> docker_containers() {
  auto output = run_with_timeout(docker_ps_command(), std::chrono::seconds(5));
  if (!output || output.value().exit_code != 0) return {};
  return read_docker_ps_output(output.value().stdout_bytes);
}

}  // namespace corvane
