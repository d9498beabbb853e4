#pragma once
// Finding a program the way corvane starts programs on Windows. A name with a folder is taken as
// it is. A bare name (".exe" added when it has no extension) is looked for where Windows keeps its
// programs, in this order: the system folder (System32), the Windows folder, the folders of PATH,
// then the user's folder of app execution aliases (where Windows Terminal's wt.exe lives when it is
// not on PATH). Never in the current folder, as CreateProcessW's own search would: a PATH entry
// that is not an absolute folder ("." or "bin") is skipped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace corvane::platform {

// The folders searched besides PATH: before it (the system folder, then the Windows folder) and
// after it (the app-execution-alias folder).
struct FixedProgramFolders {
  std::vector<std::wstring> before_path;
  std::vector<std::wstring> after_path;
};

// This system's fixed folders.
FixedProgramFolders system_program_folders();

// Every folder a bare name is looked for in, in order, for the fixed folders and the value of the
// PATH variable (its entries split at ';', surrounding double quotes removed, empty and relative
// entries left out).
std::vector<std::wstring> program_search_folders(const FixedProgramFolders& fixed, std::wstring_view path_variable);

// The program file's full path, or the system's text for a file that is not there.
Result<std::wstring> find_program(const std::string& program);

// For tests only, which put stand-ins of the system's own programs (cmd.exe, taskkill.exe, ...) in
// folders of their own: while set, `folders` take the place of the system's fixed folders in the
// search. The program never calls it.
void replace_fixed_program_folders(std::optional<FixedProgramFolders> folders);

}  // namespace corvane::platform
