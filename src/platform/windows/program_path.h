#pragma once
// Finding a program the way corvane starts programs on Windows: a name with a folder is taken as
// it is; a bare name is looked up in the folders of PATH only, in order (never the current folder
// first, as CreateProcessW's own search would), with ".exe" added when it has no extension.

#include <string>

#include "common/result.h"

namespace corvane::platform {

// The program file's full path, or the system's text for a file that is not there.
Result<std::wstring> find_program(const std::string& program);

}  // namespace corvane::platform
