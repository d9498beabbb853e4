// Listening ports on Windows come from "netstat -ano -p TCP". Wine's netstat prints no LISTENING
// lines and no pids, so the reader is proven by fixtures of real Windows output (portable tests);
// here a stand-in netstat.exe, found before the system's own, shows that a failing or silent
// netstat gives no ports.
#include <gtest/gtest.h>

#include "inventory/listening_ports.h"
#include "support/temp_dir.h"
#include "support/windows_child.h"

namespace corvane {
namespace {

TEST(ListeningPortsWindows, AFailingOrSilentNetstatGivesNoPorts) {
  testing::TempDir bin;
  testing::copy_test_child(bin.path(), L"netstat.exe");
  testing::ScopedEnvironment path(L"PATH", bin.path().wstring());
  testing::StandInFolder stand_ins(bin.path());
  testing::ScopedEnvironment log(L"CORVANE_FAKE_LOG", (bin.path() / "netstat.log").wstring());
  {
    testing::ScopedEnvironment fails(L"CORVANE_FAKE_EXIT", L"1");
    testing::ScopedEnvironment says(L"CORVANE_FAKE_STDERR", L"netstat: falhou\r\n");
    EXPECT_TRUE(ListeningPorts::read().ports_of({4242}).empty());
  }
  EXPECT_TRUE(ListeningPorts::read().ports_of({4242}).empty());
  // A listing in the system's own form is read (the reader itself is tested with fixtures).
  testing::ScopedEnvironment listing(
      L"CORVANE_FAKE_STDOUT",
      L"\r\nConex\u00f5es ativas\r\n\r\n  Proto  Endere\u00e7o local  Endere\u00e7o externo  Estado  PID\r\n"
      L"  TCP    0.0.0.0:3000           0.0.0.0:0              LISTENING       4242\r\n");
  // netstat lists every process: the map holds them whoever is asked about.
  const auto ports = ListeningPorts::read().ports_of({});
  ASSERT_EQ(ports.count(4242u), 1u);
  EXPECT_EQ(ports.at(4242u), std::vector<std::uint16_t>{3000});
  const std::string runs = testing::read_file(bin.path() / "netstat.log");
  EXPECT_NE(runs.find(std::string("\0-ano\0-p\0TCP\0\n", 14)), std::string::npos);
}

}  // namespace
}  // namespace corvane
