#pragma once
// The process scan behind list_processes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/docker_containers.h"
#include "inventory/listening_ports.h"
#include "inventory/process_entry.h"
#include "inventory/process_name.h"
#include "inventory/registry.h"
#include "platform/path_separator.h"
#include "platform/process_table.h"

namespace corvane {

// One row per running Node.js, Python or AI-agent process (recognised by name, see ProcessNamer),
// in the process table's order, then one row per running Docker container. Reads the registry of
// `data_folder`, the listening ports and two samples of the process table 200 ms apart (CPU is
// measured between them; the first sample reads only the processor times, the second reads
// arguments and folder of the listed processes only), and asks Docker; the listening sockets and
// Docker are read while the pause runs, the sockets are joined to the listed processes after it,
// and the container rows follow the process rows. Blocks at least 200 ms; never fails: an input
// that fails leaves its part of the rows empty. Nothing is kept between calls.
std::vector<ProcessEntry> scan_processes(const std::filesystem::path& data_folder);

// The blocking-pool job of list_processes: one scan.
std::vector<ProcessEntry> list_processes_blocking(const std::filesystem::path& data_folder);

// The rows of the recognised processes of `processes` (ProcessNamer names them; the file system is
// read only for a process whose own name is not recognised and whose executable is known).
std::vector<ProcessEntry> build_process_rows(const std::vector<platform::ProcessInfo>& processes,
                                             const RegistryMap& registry, const PortMap& ports,
                                             char separator = platform::folder_separator());
// The same with the scan's own namer, which may already know the processes' names.
std::vector<ProcessEntry> build_process_rows(const std::vector<platform::ProcessInfo>& processes,
                                             const RegistryMap& registry, const PortMap& ports, ProcessNamer& namer,
                                             char separator = platform::folder_separator());

// The row of one container.
ProcessEntry container_row(const ContainerInfo& container);

// The arguments joined with one space between each two ("" for none).
std::string join_command_line(const std::vector<std::string>& args);

}  // namespace corvane
