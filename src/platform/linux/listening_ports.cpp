#include "platform/listening_ports.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/linux/proc_file.h"

namespace corvane::platform {

namespace {

// The next blank-separated column of `line`, or an empty view at the end.
std::string_view next_column(std::string_view& line) {
  std::size_t begin = line.find_first_not_of(' ');
  if (begin == std::string_view::npos) {
    line = {};
    return {};
  }
  std::size_t end = line.find(' ', begin);
  if (end == std::string_view::npos) end = line.size();
  std::string_view column = line.substr(begin, end - begin);
  line.remove_prefix(end);
  return column;
}

bool parse_number(std::string_view s, int base, std::uint64_t& out) {
  if (s.empty()) return false;
  std::uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    if (n > (UINT64_MAX - d) / static_cast<unsigned>(base)) return false;
    n = n * static_cast<unsigned>(base) + d;
  }
  out = n;
  return true;
}

// Adds the LISTEN sockets of one /proc/net table: socket inode → local port.
void read_listen_sockets(const char* path, std::unordered_map<std::uint64_t, std::uint16_t>& sockets) {
  std::string text;
  if (!linux_proc::read_proc_file(path, text)) return;
  std::string_view rest = text;
  bool header = true;
  while (!rest.empty()) {
    std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
    if (header) {
      header = false;
      continue;
    }
    //   sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    next_column(line);                                  // sl
    std::string_view local = next_column(line);         // address:port in hexadecimal
    next_column(line);                                  // remote address
    std::string_view state = next_column(line);         // 0A is LISTEN
    next_column(line);                                  // tx_queue:rx_queue
    next_column(line);                                  // tr:tm->when
    next_column(line);                                  // retrnsmt
    next_column(line);                                  // uid
    next_column(line);                                  // timeout
    std::string_view inode_text = next_column(line);    // inode
    if (state != "0A") continue;
    std::size_t colon = local.rfind(':');
    std::uint64_t port = 0;
    std::uint64_t inode = 0;
    if (colon == std::string_view::npos || !parse_number(local.substr(colon + 1), 16, port) || port > 0xFFFF ||
        !parse_number(inode_text, 10, inode) || inode == 0) {
      continue;
    }
    sockets.emplace(inode, static_cast<std::uint16_t>(port));
  }
}

}  // namespace

std::optional<PortMap> listening_tcp_ports() {
  std::unordered_map<std::uint64_t, std::uint16_t> sockets;
  read_listen_sockets("/proc/net/tcp", sockets);
  read_listen_sockets("/proc/net/tcp6", sockets);
  PortMap ports;
  if (sockets.empty()) return ports;

  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return ports;
  char path[64];
  char link[64];
  while (const dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    if (*name < '1' || *name > '9') continue;
    std::uint64_t pid = 0;
    if (!parse_number(name, 10, pid) || pid > 0xFFFFFFFFu) continue;
    std::snprintf(path, sizeof path, "/proc/%u/fd", static_cast<unsigned>(pid));
    // Processes of other users cannot be looked into; they are skipped.
    DIR* fds = ::opendir(path);
    if (fds == nullptr) continue;
    int fds_fd = ::dirfd(fds);
    while (const dirent* fd_entry = ::readdir(fds)) {
      if (fd_entry->d_name[0] == '.') continue;
      ssize_t n = ::readlinkat(fds_fd, fd_entry->d_name, link, sizeof link - 1);
      if (n <= 0) continue;
      std::string_view target(link, static_cast<std::size_t>(n));
      // "socket:[12345]"
      if (!target.starts_with("socket:[") || !target.ends_with("]")) continue;
      std::uint64_t inode = 0;
      if (!parse_number(target.substr(8, target.size() - 9), 10, inode)) continue;
      auto found = sockets.find(inode);
      if (found == sockets.end()) continue;
      auto& list = ports[static_cast<std::uint32_t>(pid)];
      if (std::find(list.begin(), list.end(), found->second) == list.end()) list.push_back(found->second);
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return ports;
}

}  // namespace corvane::platform
