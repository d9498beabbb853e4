/*
 * Tests how `docker ps` output becomes container records. parse_docker_ports turns the Ports text
 * into host port numbers. read_docker_ps_line checks one JSON line. read_docker_ps_output and
 * next_docker_container skip the lines that fail that check. docker_containers runs the client
 * found on PATH and reads its output; these tests put a fake shell script named docker first on
 * PATH to control what it prints and how it exits.
 */
#include "inventory/docker_containers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "support/path_override.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using corvane::testing::PathOverride;
using corvane::testing::TempDir;

// A complete line with every field `docker ps` writes. kLine2 has only the six fields that are
// read, in another order, with an empty Ports and Command.
const char kLine1[] =
    R"({"Command":"\"docker-entrypoint.s…\"","CreatedAt":"2024-05-01 10:00:00 +0000 UTC","ID":"a1b2c3",)"
    R"("Image":"postgres:16","Labels":"","LocalVolumes":"1","Mounts":"pg","Names":"db","Networks":"bridge",)"
    R"("Ports":"0.0.0.0:5432->5432/tcp, :::5432->5432/tcp","RunningFor":"2 hours ago","Size":"0B","State":"running",)"
    R"("Status":"Up 2 hours"})";
const char kLine2[] = R"({"ID":"d4e5f6","Names":"web","Image":"nginx","Ports":"","Status":"Up 5 minutes","Command":""})";

TEST(DockerPorts, PublishedHostPorts) {
  struct Case {
    const char* text;
    std::vector<std::uint16_t> ports;
  };
  // A bare container port or a port range gives nothing, and a port seen twice is kept once at its
  // first place. In the next-to-last case 65536 is dropped while +82 still reads as 82.
  const Case cases[] = {
      {"0.0.0.0:3000->3000/tcp, :::3000->3000/tcp", {3000}},
      {"0.0.0.0:80->80/tcp, 0.0.0.0:443->443/tcp", {80, 443}},
      {"127.0.0.1:5432->5432/tcp", {5432}},
      {"5432/tcp", {}},
      {"0.0.0.0:8000-8001->8000-8001/tcp", {}},
      {"", {}},
      {" , ,", {}},
      {"[::1]:9000->9000/tcp", {9000}},
      {"0.0.0.0:443->443/tcp,0.0.0.0:80->80/tcp, 0.0.0.0:443->8443/tcp", {443, 80}},
      {"\u00A00.0.0.0:81->81/tcp\u2003", {81}},  // Unicode white space is trimmed
      {"0.0.0.0:65536->1/tcp, 0.0.0.0:+82->82/tcp", {82}},
      {"8080", {8080}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_docker_ports(c.text), c.ports) << c.text;
}

// An object line needs all six fields as strings, each key exactly once and in exact case. Only
// white space may follow the value.
TEST(DockerPsLines, ReadsObjectsAndArraysAndRejectsTheRest) {
  auto full = read_docker_ps_line(kLine1);
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full.value().id, "a1b2c3");
  EXPECT_EQ(full.value().names, "db");
  EXPECT_EQ(full.value().image, "postgres:16");
  EXPECT_EQ(full.value().ports, "0.0.0.0:5432->5432/tcp, :::5432->5432/tcp");
  EXPECT_EQ(full.value().status, "Up 2 hours");
  EXPECT_EQ(full.value().command, "\"docker-entrypoint.s…\"");

  // An array is read by position and needs all six entries, the sixth being the command.
  auto array = read_docker_ps_line(R"(["i","n","img","80/tcp","Up","cmd"]   )");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array.value().command, "cmd");

  const char* unreadable[] = {
      "",
      "WARNING: Error loading config file: open /root/.docker/config.json: permission denied",
      R"({"ID":"a","Names":"n","Image":"i","Status":"s","Command":"c"})",                    // no Ports
      R"({"ID":"a","Names":"n","Image":"i","Ports":null,"Status":"s","Command":"c"})",
      R"({"ID":"a","Names":"n","Image":"i","Ports":"","Status":"s","Command":"c","ID":"b"})",
      R"({"id":"a","Names":"n","Image":"i","Ports":"","Status":"s","Command":"c"})",
      R"({"ID":"a","Names":"n","Image":"i","Ports":"","Status":"s","Command":"c"} x)",
      R"({"ID":"a","Names":"n","Image":"i","Ports":"","Status":"s","Comm)",                 // cut short
      R"(["i","n","img","80/tcp","Up"])",
      R"({"ID":1,"Names":"n","Image":"i","Ports":"","Status":"s","Command":"c"})",
  };
  for (const char* line : unreadable) EXPECT_FALSE(read_docker_ps_line(line).ok()) << line;
}

TEST(DockerPsLines, OutputSkipsLinesThatDoNotRead) {
  // CRLF endings and blank lines are accepted; the warning and the cut-off last line are skipped.
  std::string output = std::string("WARNING: the engine is old\r\n") + kLine1 + "\r\n\n" + kLine2 + "\n{\"ID\":";
  auto containers = read_docker_ps_output(output);
  ASSERT_EQ(containers.size(), 2u);
  EXPECT_EQ(containers[0].id, "a1b2c3");
  // Unlike a single line's Ports text, a container's ports are already numbers.
  EXPECT_EQ(containers[0].ports, (std::vector<std::uint16_t>{5432}));
  EXPECT_EQ(containers[1].id, "d4e5f6");
  EXPECT_EQ(containers[1].command, "");
  EXPECT_TRUE(containers[1].ports.empty());

  // The byte 0xE9 alone is not valid UTF-8, so it reads as U+FFFD rather than failing the line.
  const std::string bytes = std::string(R"({"ID":"x","Names":"caf)") + "\xE9" + R"(","Image":"i","Ports":"","Status":"s","Command":"c"})";
  auto lossy = read_docker_ps_output(bytes);
  ASSERT_EQ(lossy.size(), 1u);
  EXPECT_EQ(lossy[0].names, "caf\xEF\xBF\xBD");

  // Lines that fail to read are skipped, and `next` ends past the container returned, or at the
  // end of the lines when none is left.
  std::vector<std::string_view> lines = {"junk", kLine2, "junk"};
  std::size_t next = 0;
  auto first = next_docker_container(lines, next);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->id, "d4e5f6");
  EXPECT_EQ(next, 2u);
  EXPECT_FALSE(next_docker_container(lines, next).has_value());
  EXPECT_EQ(next, 3u);
}

// Writes an executable "docker" script into `folder`.
void fake_docker(const TempDir& folder, const std::string& body) {
  auto path = folder / "docker";
  corvane::testing::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

TEST(DockerContainers, RunsTheClientFoundOnThePath) {
  TempDir bin;
  TempDir seen;
  // The script records its arguments and prints a warning, two containers and a stray line.
  fake_docker(bin, "printf '%s\\n' \"$@\" > '" + (seen / "args").string() + "'\n" +
                       "echo 'WARNING: No swap limit support'\n" + "cat <<'EOF'\n" + kLine1 + "\n" + kLine2 +
                       "\nEOF\n");
  // The fake folder goes before the real PATH, so its docker is found first.
  PathOverride path(bin.path().string() + ":" + std::getenv("PATH"));
  auto containers = docker_containers();
  ASSERT_EQ(containers.size(), 2u);
  EXPECT_EQ(containers[0].names, "db");
  EXPECT_EQ(containers[1].names, "web");
  // One argument per line shows the format template arrives as a single argument.
  EXPECT_EQ(corvane::testing::read_file(seen / "args"), "ps\n--format\n{{json .}}\n");
}

TEST(DockerContainers, AFailingOrMissingClientGivesNothing) {
  {
    TempDir bin;
    // A nonzero exit throws away even the valid line the client printed.
    fake_docker(bin, "echo 'Cannot connect to the Docker daemon' >&2\ncat <<'EOF'\n" + std::string(kLine2) +
                         "\nEOF\nexit 1\n");
    PathOverride path(bin.path().string() + ":" + std::getenv("PATH"));
    EXPECT_TRUE(docker_containers().empty());
  }
  {
    TempDir empty;  // no docker anywhere on the path
    PathOverride path(empty.path().string());
    EXPECT_TRUE(docker_containers().empty());
  }
}

TEST(DockerContainers, TheClientRunsWithOneProcessorUnlessTheUserSaysOtherwise) {
  // The fake client names its one container after the GOMAXPROCS it was started with.
  TempDir bin;
  // `${GOMAXPROCS-unset}` prints "unset" only when the variable is absent. An empty value prints
  // as empty, which keeps the two cases apart.
  fake_docker(bin, "printf '{\"ID\":\"i\",\"Names\":\"%s\",\"Image\":\"m\",\"Ports\":\"\",\"Status\":\"Up\","
                   "\"Command\":\"c\"}\\n' \"${GOMAXPROCS-unset}\"\n");
  PathOverride path(bin.path().string() + ":" + std::getenv("PATH"));
  const char* own = std::getenv("GOMAXPROCS");
  const std::optional<std::string> saved = own ? std::optional<std::string>(own) : std::nullopt;
  ::unsetenv("GOMAXPROCS");
  auto unset = docker_containers();
  ::setenv("GOMAXPROCS", "6", 1);
  auto chosen = docker_containers();
  ::setenv("GOMAXPROCS", "", 1);
  auto empty = docker_containers();
  // The runner's own value is put back before any ASSERT can end the test early.
  if (saved) {
    ::setenv("GOMAXPROCS", saved->c_str(), 1);
  } else {
    ::unsetenv("GOMAXPROCS");
  }
  ASSERT_EQ(unset.size(), 1u);
  EXPECT_EQ(unset[0].names, "1");
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].names, "6");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].names, "");  // set, though empty: the user's choice
}

TEST(DockerContainers, TheCommand) {
  ExternalCommand c = docker_ps_command();
  EXPECT_EQ(c.program, "docker");
  EXPECT_EQ(c.args, (std::vector<std::string>{"ps", "--format", "{{json .}}"}));
  EXPECT_EQ(c.creation_flags, kCreateNoWindow);
  // As the test above shows, this default applies only while GOMAXPROCS is unset; any value the
  // user set, even an empty one, is kept.
  EXPECT_EQ(c.environment_defaults, (std::vector<std::pair<std::string, std::string>>{{"GOMAXPROCS", "1"}}));
}

}  // namespace
}  // namespace corvane
