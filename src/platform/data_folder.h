#pragma once
// The fixed folder that holds the data files (the registry of dev servers, the protected list and
// the kill history). The program never creates it.

#include <filesystem>

namespace corvane::platform {

// "$HOME/claude-memory" on Linux ("D:\claude-memory" on Windows).
std::filesystem::path data_folder();

}  // namespace corvane::platform
