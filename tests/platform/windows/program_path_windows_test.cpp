// Where a bare program name is found on Windows: the system folder, the Windows folder, PATH, then
// the app-execution-alias folder; never the current folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "common/os_error.h"
#include "platform/spawn.h"
#include "platform/windows/program_path.h"
#include "support/temp_dir.h"
#include "support/windows_child.h"

namespace corvane::platform {
namespace {

std::filesystem::path system_directory() {
  wchar_t folder[MAX_PATH] = L"";
  GetSystemDirectoryW(folder, MAX_PATH);
  return folder;
}

std::filesystem::path windows_directory() {
  wchar_t folder[MAX_PATH] = L"";
  GetSystemWindowsDirectoryW(folder, MAX_PATH);
  return folder;
}

TEST(ProgramSearchOrder, SystemFoldersThenAbsolutePathEntriesThenTheAliasFolder) {
  const FixedProgramFolders fixed{{L"C:\\Windows\\system32", L"C:\\Windows"},
                                  {L"C:\\Users\\ana\\AppData\\Local\\Microsoft\\WindowsApps"}};
  struct Case {
    const wchar_t* path;
    std::vector<std::wstring> between;  // what PATH adds between the fixed folders
  } cases[] = {
      {L"", {}},
      {L"C:\\tools;D:/bin/", {L"C:\\tools", L"D:/bin/"}},
      {L"\"C:\\Program Files\\Docker\\Docker\\resources\\bin\";;C:\\x", {L"C:\\Program Files\\Docker\\Docker\\resources\\bin", L"C:\\x"}},
      {L"\\\\server\\share\\bin;C:\\y", {L"\\\\server\\share\\bin", L"C:\\y"}},
      // Entries that name the current folder, or a folder below it or on the current drive.
      {L".;bin;.\\tools;..\\up;\\rooted;C:relative;\"\";C:\\z", {L"C:\\z"}},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> expected = fixed.before_path;
    expected.insert(expected.end(), c.between.begin(), c.between.end());
    expected.insert(expected.end(), fixed.after_path.begin(), fixed.after_path.end());
    EXPECT_EQ(program_search_folders(fixed, c.path), expected) << std::filesystem::path(c.path).string();
  }
}

TEST(ProgramSearchOrder, TheSystemsFoldersAreSystem32TheWindowsFolderAndTheAliasFolder) {
  const FixedProgramFolders folders = system_program_folders();
  ASSERT_EQ(folders.before_path.size(), 2u);
  EXPECT_EQ(std::filesystem::path(folders.before_path[0]), system_directory());
  EXPECT_EQ(std::filesystem::path(folders.before_path[1]), windows_directory());
  ASSERT_EQ(folders.after_path.size(), 1u);
  EXPECT_TRUE(folders.after_path[0].ends_with(L"\\AppData\\Local\\Microsoft\\WindowsApps")) << folders.after_path[0].size();
}

// Stand-ins of the system's programs first on PATH: the system's own are started all the same.
TEST(ProgramSearch, TheSystemsOwnProgramsWinOverStandInsOnPath) {
  testing::TempDir bin;
  for (const wchar_t* name : {L"cmd.exe", L"taskkill.exe", L"netstat.exe", L"explorer.exe"}) {
    testing::copy_test_child(bin.path(), name);
  }
  testing::ScopedEnvironment path(L"PATH", bin.path().wstring() + L";" +
                                               testing::environment_value(L"PATH").value_or(L""));
  for (const char* name : {"cmd.exe", "taskkill", "netstat", "explorer.exe"}) {
    auto found = find_program(name);
    ASSERT_TRUE(found.ok()) << name << ": " << found.error();
    std::string file = name;
    if (!file.ends_with(".exe")) file += ".exe";
    const auto in_system = system_directory() / file;
    const auto expected = std::filesystem::exists(in_system) ? in_system : windows_directory() / file;
    EXPECT_EQ(std::filesystem::path(found.value()), expected) << name;
  }
}

TEST(ProgramSearch, OrderAcrossTheFoldersAndNeverTheCurrentFolder) {
  testing::TempDir system, windows, on_path, aliases, current;
  const FixedProgramFolders fixed{{system.path().wstring(), windows.path().wstring()}, {aliases.path().wstring()}};
  replace_fixed_program_folders(fixed);
  struct Restore {
    ~Restore() { replace_fixed_program_folders(std::nullopt); }
  } restore;
  testing::ScopedEnvironment path(L"PATH", L".;" + on_path.path().wstring());
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(current.path());
  struct Back {
    std::filesystem::path folder;
    ~Back() { std::filesystem::current_path(folder); }
  } back{before};

  // Only in the current folder (also named by "." on PATH): not found.
  testing::copy_test_child(current.path(), L"probe.exe");
  auto nowhere = find_program("probe");
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(), os_error_text(ERROR_FILE_NOT_FOUND));
  auto started = spawn_with_pipes("probe", {}, CREATE_NO_WINDOW);
  EXPECT_FALSE(started.ok()) << "a program of the current folder was started";

  // The alias folder when it is nowhere else (wt.exe of the Microsoft Store), then each earlier
  // folder over the later ones.
  for (const auto* folder : {&aliases, &on_path, &windows, &system}) {
    const auto copy = testing::copy_test_child(folder->path(), L"wt.exe");
    auto found = find_program("wt.exe");
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(std::filesystem::path(found.value()), copy);
  }
}

}  // namespace
}  // namespace corvane::platform
