/*
 * Runs open_folder, open_terminal and platform::open_url against fake programs on a FakePath. Each
 * fake writes its argument count, each argument in brackets and its working folder to a record
 * file, and recorded() waits for that file, so a test can assert exactly how the program was
 * started. The tests cover a path passed as one argument, a dash path made harmless, a terminal
 * started in the folder with no arguments, and the fallback from x-terminal-emulator to xterm. A
 * missing program, a folder that cannot be entered or a NUL byte gives the system's error text.
 */
#include "actions/open_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_path.h"
#include "platform/opener.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::FakePath;
using testing::read_file;
using testing::TempDir;
using testing::wait_for_file;

// A fake program that records its argument count, each argument in brackets and its working
// folder into `record`, then exits.
std::string recorder(const std::filesystem::path& record) {
  // The script writes to a .tmp name and then renames it, so the record appears complete in one
  // step and recorded() never reads a half-written file.
  const std::string out = record.string();
  return "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; pwd -P; } > '" + out +
         ".tmp'\n/bin/mv '" + out + ".tmp' '" + out + "'\n";
}

class OpenerTest : public ::testing::Test {
 protected:
  // Tests that add no program expect the start to fail with os error 2, so only the fakes added
  // here can be found.
  FakePath bin{/*only=*/true};
  TempDir work;
  std::filesystem::path record = work / "record";

  // The test's own working folder, which programs started without one inherit.
  static std::string here() { return testing::canonical_text(std::filesystem::current_path()); }

  std::string recorded() {
    // If the file never appears, the failed expectation names the cause before read_file is
    // reached.
    EXPECT_TRUE(wait_for_file(record)) << "the fake program did not run";
    return read_file(record);
  }
};

TEST_F(OpenerTest, OpenFolderPassesThePathAsOneArgument) {
  bin.add("xdg-open", recorder(record));
  // Spaces, quotes, &, ;, | and $( ) all arrive inside one bracketed argument, so no shell split
  // or ran the path.
  const std::string folder = "/srv/my app & co; $(touch x) | \"q\"";
  auto opened = open_folder(folder);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(opened.value().is_null());
  // The last line is here() because xdg-open is started without a working folder of its own.
  EXPECT_EQ(recorded(), "1\n[" + folder + "]\n" + here() + "\n");
}

TEST_F(OpenerTest, OpenFolderKeepsADashPathFromReadingAsAnOption) {
  bin.add("xdg-open", recorder(record));
  ASSERT_TRUE(open_folder("--help").ok());
  // The path reaches the program as "./--help", so it cannot be read as an option.
  EXPECT_EQ(recorded(), "1\n[./--help]\n" + here() + "\n");
}

TEST_F(OpenerTest, OpenFolderFailsWithTheStartErrorWhenNoProgramIsFound) {
  auto opened = open_folder("/srv");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "No such file or directory (os error 2)");
}

TEST_F(OpenerTest, OpenTerminalStartsInTheFolderWithoutArguments) {
  bin.add("x-terminal-emulator", recorder(record));
  // The record comes from x-terminal-emulator, so the preferred terminal is tried first while
  // xterm is also present.
  bin.add("xterm", "exit 1\n");
  const auto folder = work / "a b&c;d|e'f";
  std::filesystem::create_directory(folder);
  auto opened = open_terminal(folder.string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(opened.value().is_null());
  // The record shows "0" arguments, and pwd -P gives the canonical folder, so the folder is set as
  // the working folder and never passed as an argument.
  EXPECT_EQ(recorded(), "0\n" + testing::canonical_text(folder) + "\n");
}

TEST_F(OpenerTest, OpenTerminalFallsBackWhenThePreferredTerminalCannotStart) {
  // Only xterm exists here, so the record can only come from the fallback.
  bin.add("xterm", recorder(record));
  auto opened = open_terminal(work.path().string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(recorded(), "0\n" + testing::canonical_text(work.path()) + "\n");
}

TEST_F(OpenerTest, OpenTerminalReportsTheFallbackErrorWhenNeitherStarts) {
  auto opened = open_terminal(work.path().string());
  ASSERT_FALSE(opened.ok());
  // With neither terminal present, the error returned is the one from starting the fallback.
  EXPECT_EQ(opened.error(), "No such file or directory (os error 2)");
}

TEST_F(OpenerTest, OpenTerminalInAFolderThatCannotBeEnteredFails) {
  bin.add("x-terminal-emulator", recorder(record));
  bin.add("xterm", recorder(record));
  auto opened = open_terminal((work / "missing").string());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "No such file or directory (os error 2)");
  // The record is absent, so neither terminal was started once the folder could not be entered.
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(OpenerTest, PathsWithANulByteAreRefused) {
  bin.add("xdg-open", recorder(record));
  bin.add("x-terminal-emulator", recorder(record));
  // This 9-byte string has a NUL after "/srv". Both calls refuse it with EINVAL text.
  const std::string path("/srv\0/etc", 9);
  EXPECT_EQ(open_folder(path).error(), "Invalid argument (os error 22)");
  EXPECT_EQ(open_terminal(path).error(), "Invalid argument (os error 22)");
}

TEST_F(OpenerTest, OpenUrlPassesTheAddressAndRefusesOptions) {
  bin.add("xdg-open", recorder(record));
  // An address that starts with a dash is refused. The later record shows an ordinary address
  // passed unchanged as one argument.
  EXPECT_FALSE(platform::open_url("--version").ok());
  ASSERT_TRUE(platform::open_url("http://localhost:5173").ok());
  EXPECT_EQ(recorded(), "1\n[http://localhost:5173]\n" + here() + "\n");
}

}  // namespace
}  // namespace corvane
