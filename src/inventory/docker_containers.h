#pragma once
// The running Docker containers, from the Docker command-line client.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "inventory/run_with_timeout.h"

namespace corvane {

// One line of `docker ps --format "{{json .}}"`: six required texts.
struct DockerPsLine {
  std::string id;       // "ID"
  std::string names;    // "Names"
  std::string image;    // "Image"
  std::string ports;    // "Ports"
  std::string status;   // "Status"
  std::string command;  // "Command"
};

// One running container as the scan receives it.
struct ContainerInfo {
  std::string id;
  std::string names;
  std::string image;
  std::vector<std::uint16_t> ports;  // the published host ports, in first-seen order
  std::string status;
  std::string command;
};

// The "docker ps" call whose output read_docker_ps_output() reads, with GOMAXPROCS=1 unless this
// program's environment sets GOMAXPROCS.
ExternalCommand docker_ps_command();

// Reads one whole output line as a DockerPsLine (an object with the six keys, unknown keys
// skipped, or an array of six strings); the error text says why it does not read.
Result<DockerPsLine> read_docker_ps_line(std::string_view line);

// The published host ports of a "Ports" text such as "0.0.0.0:3000->3000/tcp, :::3000->3000/tcp":
// for each comma-separated piece, trimmed, the number after the last ":" of the part before "->";
// pieces that give no 16-bit number add nothing; duplicates are kept once.
std::vector<std::uint16_t> parse_docker_ports(std::string_view ports_text);

// The step over the output's lines: the container of the first line from `next_line` on that
// reads, with `next_line` moved past it; std::nullopt when the lines run out. Lines that do not
// read are skipped silently.
std::optional<ContainerInfo> next_docker_container(const std::vector<std::string_view>& lines,
                                                   std::size_t& next_line);

// The containers of the client's standard output (lossy UTF-8), in the order of their lines.
std::vector<ContainerInfo> read_docker_ps_output(std::string_view stdout_bytes);

// Runs "docker ps --format {{json .}}" with a limit of 5 s. Never fails: a start failure, a
// time-out or an exit code other than 0 gives an empty list.
std::vector<ContainerInfo> docker_containers();

}  // namespace corvane
