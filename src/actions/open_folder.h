#pragma once
// The bodies of open_folder and open_terminal: start the file manager or a terminal for a folder
// and answer at once with null, or with the system's error text when no program could be started.
// The path is used unchanged; whether it exists is the started program's affair.

#include <string>

#include "common/json.h"
#include "common/result.h"

namespace corvane {

Result<json::Value> open_folder(const std::string& path);
Result<json::Value> open_terminal(const std::string& path);

}  // namespace corvane
