#pragma once
// The separator between the parts of a folder path, as the folder rules see it.

namespace corvane::platform {

// "/" on Linux ("\" on Windows).
char folder_separator();

}  // namespace corvane::platform
