// The Windows openers, the data folder and the folder separator. The openers' programs are stand-ins
// (the helper program as explorer.exe, wt.exe, cmd.exe in the folder searched first) that record
// their working folder and arguments.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "common/command_line.h"
#include "common/os_error.h"
#include "platform/data_folder.h"
#include "platform/opener.h"
#include "platform/path_separator.h"
#include "platform/windows/opener_commands.h"
#include "support/started_programs.h"
#include "support/temp_dir.h"
#include "support/windows_child.h"

namespace corvane::platform {
namespace {

// The folder names that a shell or Windows Terminal would read as more than a folder.
const std::vector<std::string> kTrickyFolders = {
    "C:\\dev\\a\" & calc.exe & \"", "C:\\dev\\x & calc", "C:\\dev\\a^b", "C:\\dev\\one; new-tab calc",
    "C:\\dev\\%COMSPEC%", "C:\\dev\\with space\\",
};

TEST(OpenerWindows, TheFolderNeverReachesACommandLineThatAShellReads) {
  for (const auto& folder : kTrickyFolders) {
    const auto terminals = terminal_starts(folder);
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_EQ(terminals[0].program, "wt.exe");
    EXPECT_EQ(terminals[0].args, (std::vector<std::string>{"-d", "."}));
    EXPECT_EQ(terminals[1].program, "cmd.exe");
    EXPECT_EQ(terminals[1].args, (std::vector<std::string>{"/K"}));
    for (const auto& t : terminals) {
      EXPECT_EQ(t.folder, folder) << "the terminal starts in the folder";
      EXPECT_EQ(windows_command_line(t.program, t.args)->find(folder), std::string::npos);
    }
    // Explorer gets it as its one argument, which the splitting rule gives back whole.
    const DesktopStart explorer = folder_start(folder);
    EXPECT_EQ(explorer.program, "explorer.exe");
    EXPECT_EQ(explorer.args, std::vector<std::string>{folder});
    EXPECT_EQ(explorer.creation_flags, static_cast<std::uint32_t>(CREATE_NO_WINDOW));
    EXPECT_EQ(explorer.folder, std::nullopt);
  }
}

class OpenerStandIns : public ::testing::Test {
 protected:
  OpenerStandIns() : log_(L"CORVANE_FAKE_LOG", (bin_.path() / "started.log").wstring()) {}

  // The working folder and arguments of the one stand-in that started, once it has ended (with its
  // console, if it got one).
  std::vector<std::string> started() {
    EXPECT_TRUE(testing::wait_for_started_programs(std::chrono::seconds(30)));
    std::string text = testing::read_file(bin_.path() / "started.log");
    std::vector<std::string> fields;
    if (!text.ends_with("\n")) return fields;
    text.pop_back();
    for (std::size_t from = 0; from < text.size();) {
      std::size_t nul = text.find('\0', from);
      fields.push_back(text.substr(from, nul - from));
      from = nul + 1;
    }
    return fields;
  }

  testing::TempDir bin_;
  testing::TempDir projects_;
  testing::ScopedEnvironment log_;
  testing::StandInFolder stand_ins_{bin_.path()};
};

TEST_F(OpenerStandIns, TerminalPrefersWindowsTerminalStartedInTheFolder) {
  testing::copy_test_child(bin_.path(), L"wt.exe");
  testing::copy_test_child(bin_.path(), L"cmd.exe");
  testing::ScopedEnvironment path(L"PATH", bin_.path().wstring());
  const auto folder = projects_ / "x & calc ^ one; two %PATH%";
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(open_terminal(folder.string()).ok());
  const auto fields = started();
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(std::filesystem::path(fields[0]), folder);
  EXPECT_EQ(fields[1], "-d");
  EXPECT_EQ(fields[2], ".");
}

TEST_F(OpenerStandIns, WithoutWindowsTerminalCmdStartsInTheFolder) {
  testing::copy_test_child(bin_.path(), L"cmd.exe");
  testing::ScopedEnvironment path(L"PATH", bin_.path().wstring());
  const auto folder = projects_ / "a&b";
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(open_terminal(folder.string()).ok());
  const auto fields = started();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(std::filesystem::path(fields[0]), folder);
  EXPECT_EQ(fields[1], "/K");
}

TEST_F(OpenerStandIns, NoTerminalGivesTheFallbacksError) {
  testing::ScopedEnvironment path(L"PATH", bin_.path().wstring());
  auto opened = open_terminal(projects_.path().string());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), os_error_text(ERROR_FILE_NOT_FOUND));
}

TEST_F(OpenerStandIns, ExplorerGetsTheFolderAsItsOneArgument) {
  testing::copy_test_child(bin_.path(), L"explorer.exe");
  testing::ScopedEnvironment path(L"PATH", bin_.path().wstring());
  const auto folder = projects_ / "my app, v2 & co";
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(open_folder(folder.string()).ok());
  const auto fields = started();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1], folder.string());
}

TEST_F(OpenerStandIns, ExplorerNeverGetsAFileItWouldRun) {
  testing::copy_test_child(bin_.path(), L"explorer.exe");
  testing::ScopedEnvironment path(L"PATH", bin_.path().wstring());
  const auto program = testing::copy_test_child(projects_.path(), L"tool.exe");
  auto opened = open_folder(program.string());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), os_error_text(ERROR_DIRECTORY));
  // A program that was started would be running now, or have written its line already.
  EXPECT_TRUE(testing::started_programs_running().empty());
  EXPECT_FALSE(std::filesystem::exists(bin_.path() / "started.log"));
}

TEST(OpenUrlWindows, OnlyWebAddressesReachTheShell) {
  for (const std::string url : {"calc.exe", "C:\\Windows\\System32\\calc.exe", "file:///C:/Windows/notepad.exe",
                                "--help", "javascript:alert(1)", "ms-settings:", "http://x\"y", ""}) {
    auto opened = open_url(url);
    ASSERT_FALSE(opened.ok()) << url;
    EXPECT_EQ(opened.error(), "endereco invalido: " + url);
  }
}

TEST(DataFolderWindows, FixedFolderAndBackslash) {
  EXPECT_EQ(data_folder(), std::filesystem::path(L"D:\\claude-memory"));
  EXPECT_EQ(data_folder() / "dev-registry.json", std::filesystem::path(L"D:\\claude-memory\\dev-registry.json"));
  EXPECT_EQ(folder_separator(), '\\');
}

}  // namespace
}  // namespace corvane::platform
