/*
 * Checks that read_netstat_listening turns the text printed by `netstat -ano -p TCP` into a
 * PortMap from each PID to its listening ports, and that netstat_command builds that exact call.
 * The fixture mixes listening, established, time-wait, UDP and bracketed IPv6 rows, one port bound
 * on two addresses and a final line with no line end. The table of single lines then fixes each
 * column rule. The last tests cover empty and non-UTF-8 input and the command's program, arguments
 * and flags.
 */
#include "inventory/listening_ports.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The shape of `netstat -ano -p TCP` on Windows.
const char kNetstat[] =
    "\r\n"
    "Active Connections\r\n"
    "\r\n"
    "  Proto  Local Address          Foreign Address        State           PID\r\n"
    "  TCP    0.0.0.0:3000           0.0.0.0:0              LISTENING       4242\r\n"
    "  TCP    0.0.0.0:135            0.0.0.0:0              LISTENING       1100\r\n"
    "  TCP    127.0.0.1:3000         0.0.0.0:0              LISTENING       4242\r\n"
    "  TCP    0.0.0.0:3001           0.0.0.0:0              LISTENING       4242\r\n"
    "  TCP    127.0.0.1:3000         127.0.0.1:51000        ESTABLISHED     4242\r\n"
    "  TCP    127.0.0.1:51000        127.0.0.1:3000         ESTABLISHED     9000\r\n"
    "  TCP    10.0.0.5:52000         93.184.216.34:443      TIME_WAIT       0\r\n"
    "  TCP    [::]:8080              [::]:0                 LISTENING       5150\r\n"
    "  UDP    0.0.0.0:5353           *:*                                    1200\r\n"
    "  TCP    0.0.0.0:7000           0.0.0.0:0              LISTENING       7000";  // no final line end

TEST(NetstatReader, ReadsListeningLinesInFirstSeenOrder) {
  PortMap map = read_netstat_listening(kNetstat);
  EXPECT_EQ(map.size(), 4u);
  EXPECT_EQ(map[4242], (std::vector<std::uint16_t>{3000, 3001}));
  EXPECT_EQ(map[1100], (std::vector<std::uint16_t>{135}));
  EXPECT_EQ(map[5150], (std::vector<std::uint16_t>{8080}));
  // The last line has no line end and is still read.
  EXPECT_EQ(map[7000], (std::vector<std::uint16_t>{7000}));
  // PID 9000 has only an ESTABLISHED row and PID 0 only a TIME_WAIT row, so neither gets a key.
  // count is used because operator[] would insert an empty entry and change the map being checked.
  EXPECT_EQ(map.count(9000), 0u);
  EXPECT_EQ(map.count(0), 0u);
}

TEST(NetstatReader, LineRules) {
  struct Case {
    const char* line;
    std::uint32_t pid;  // 0: the line gives nothing
    std::uint16_t port;
  };
  // Accepted lines show that the PID may carry a leading + and may reach 4294967295, that extra
  // columns after the PID are ignored, and that a local address without a colon is read whole as
  // the port. A minus sign, trailing letters, 4294967296, a missing PID, port 65536 or an empty
  // port each drop the line.
  const Case cases[] = {
      {"TCP 0.0.0.0:3000 0.0.0.0:0 LISTENING 4242", 4242, 3000},
      {"TCP 0.0.0.0:3000 0.0.0.0:0 LISTENING +12", 12, 3000},
      {"TCP 0.0.0.0:3000 0.0.0.0:0 LISTENING 4294967295", 4294967295u, 3000},
      {"TCP 0.0.0.0:3000 0.0.0.0:0 LISTENING 12 extra columns", 12, 3000},
      {"TCP\t0.0.0.0:3000\u3000 0.0.0.0:0 LISTENING 12", 12, 3000},  // Unicode white space
      {"TCP 3000 0.0.0.0:0 LISTENING 12", 12, 3000},                // no ":": the whole column
      {"TCP 0.0.0.0:+80 0.0.0.0:0 LISTENING 12", 12, 80},
      {"TCP 0.0.0.0:65535 0.0.0.0:0 LISTENING 12", 12, 65535},
      {"TCP 0.0.0.0:3000 0.0.0.0:0 LISTENING -12", 0, 0},
      {"TCP 0.0.0.0:3000 0.0.0.0:0 LISTENING 12a", 0, 0},
      {"TCP 0.0.0.0:3000 0.0.0.0:0 LISTENING 4294967296", 0, 0},
      {"TCP 0.0.0.0:3000 0.0.0.0:0 LISTENING", 0, 0},             // four columns
      {"TCP 0.0.0.0:65536 0.0.0.0:0 LISTENING 12", 0, 0},
      {"TCP 0.0.0.0:80a 0.0.0.0:0 LISTENING 12", 0, 0},
      {"TCP 0.0.0.0: 0.0.0.0:0 LISTENING 12", 0, 0},
      {"tcp 0.0.0.0:3000 0.0.0.0:0 LISTENING 12", 0, 0},          // exact words only
      {"TCP 0.0.0.0:3000 0.0.0.0:0 Listening 12", 0, 0},
      {"TCP 0.0.0.0:3000 0.0.0.0:0 ABHÖREN 12", 0, 0},            // another language
      {"TCPv6 [::]:3000 [::]:0 LISTENING 12", 0, 0},
  };
  // Each line is read on its own. A rejected case must leave the map empty, and an accepted one
  // must give exactly one PID holding exactly one port.
  for (const auto& c : cases) {
    PortMap map = read_netstat_listening(c.line);
    // A pid of 0 marks an expected rejection, so no accepted case may use PID 0.
    if (c.pid == 0) {
      EXPECT_TRUE(map.empty()) << c.line;
    } else {
      EXPECT_EQ(map.size(), 1u) << c.line;
      EXPECT_EQ(map[c.pid], (std::vector<std::uint16_t>{c.port})) << c.line;
    }
  }
}

TEST(NetstatReader, InvalidUtf8AndEmptyOutput) {
  EXPECT_TRUE(read_netstat_listening("").empty());
  EXPECT_TRUE(read_netstat_listening("\n\n").empty());
  // The first line is not valid UTF-8. Reading goes on past it, and the TCP line that follows
  // still yields PID 4 on port 80.
  PortMap map = read_netstat_listening("Verbindungen \xE4\xF6\n  TCP 0.0.0.0:80 0.0.0.0:0 LISTENING 4\n");
  EXPECT_EQ(map[4], (std::vector<std::uint16_t>{80}));
}

TEST(NetstatReader, TheCommand) {
  ExternalCommand c = netstat_command();
  EXPECT_EQ(c.program, "netstat");
  EXPECT_EQ(c.args, (std::vector<std::string>{"-ano", "-p", "TCP"}));
  // The flags must equal kCreateNoWindow exactly, with no other bit set.
  EXPECT_EQ(c.creation_flags, kCreateNoWindow);
}

}  // namespace
}  // namespace corvane
