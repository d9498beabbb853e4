#pragma once
// The programs the Windows openers start, as data: which program, its command line and its
// working folder. A folder never becomes part of a command line that a shell or Windows Terminal
// reads: those get it as their working folder, so that no character in it (", &, ^, ;, %) can
// start anything but the terminal.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

struct DesktopStart {
  std::string program;               // a bare name, found by find_program
  std::vector<std::string> args;     // quoted by the standard rule into the command line
  std::optional<std::string> folder; // the working folder, when the program gets one
  std::uint32_t creation_flags = 0;
};

// "explorer.exe" with the folder as its one argument.
DesktopStart folder_start(const std::string& folder);

// The terminals to try in order: Windows Terminal ("wt.exe -d ." in the folder), then
// "cmd.exe /K" in the folder.
std::vector<DesktopStart> terminal_starts(const std::string& folder);

}  // namespace corvane::platform
