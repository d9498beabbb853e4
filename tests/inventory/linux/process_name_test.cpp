// The name a process is listed under, with executables laid out in temporary folders.

#include "inventory/process_name.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace corvane {
namespace {

using corvane::testing::TempDir;

platform::ProcessInfo process(std::string name, std::optional<std::string> executable) {
  platform::ProcessInfo p;
  p.pid = 42;
  p.name = std::move(name);
  p.executable = std::move(executable);
  return p;
}

std::string shown(const std::optional<RecognisedName>& found) {
  return found ? found->name + " " + std::string(kind_name(found->kind)) : "(none)";
}

TEST(ProcessNamer, OwnNameFirstThenTheExecutableThenALinkBesideIt) {
  TempDir root;
  namespace fs = std::filesystem;
  // A Debian-like folder: python3 links to the versioned file; a pyenv-like one: bin/python3 too.
  fs::create_directories(root / "usr/bin");
  corvane::testing::write_file(root / "usr/bin/python3.11", "elf");
  fs::create_symlink("python3.11", root / "usr/bin/python3");
  corvane::testing::write_file(root / "usr/bin/node", "elf");
  corvane::testing::write_file(root / "usr/bin/python3.12", "another file, nothing links to it");
  fs::create_directories(root / "pyenv/versions/3.13/bin");
  corvane::testing::write_file(root / "pyenv/versions/3.13/bin/python3.13", "elf");
  fs::create_symlink(root / "pyenv/versions/3.13/bin/python3.13", root / "pyenv/versions/3.13/bin/python3");
  // A link elsewhere does not count: only the executable's own folder is looked at.
  fs::create_directories(root / "elsewhere");
  corvane::testing::write_file(root / "elsewhere/ruby", "elf");
  fs::create_symlink(root / "elsewhere/ruby", root / "usr/bin/aider");
  const std::string bin = (root / "usr/bin").string();

  struct Case {
    std::string name;
    std::optional<std::string> executable;
    std::string expected;
  };
  const Case cases[] = {
      // The name the program was started by wins where it is known.
      {"python3", bin + "/python3.11", "python3 python"},
      {"claude", bin + "/node", "claude ai_agent"},
      {"NODE", bin + "/python3.11", "NODE node"},
      // A server that renamed itself: its executable's file name.
      {"npm run dev", bin + "/node", "node node"},
      {"next-server (v1", bin + "/node", "node node"},
      {"npm run dev", "/gone/since/the/upgrade/node", "node node"},
      // A versioned executable: the known name beside it that is the same file.
      {"serve_app.py", bin + "/python3.11", "python3 python"},
      {"worker", (root / "pyenv/versions/3.13/bin/python3.13").string(), "python3 python"},
      // Nothing known: no row.
      {"worker", bin + "/python3.12", "(none)"},
      {"ruby", (root / "elsewhere/ruby").string(), "(none)"},
      {"bash", "/usr/bin/bash", "(none)"},
      {"kworker/0:1", std::nullopt, "(none)"},
      {"worker", "", "(none)"},
  };
  ProcessNamer namer;
  for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from what the first found
    for (const auto& c : cases) {
      EXPECT_EQ(shown(namer(process(c.name, c.executable))), c.expected)
          << c.name << " / " << c.executable.value_or("(no executable)");
    }
  }
}

}  // namespace
}  // namespace corvane
