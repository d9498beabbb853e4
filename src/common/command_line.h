#pragma once
// Windows command lines: a program and its arguments joined into the one text CreateProcessW
// takes, quoted so that the standard splitting rule (CommandLineToArgvW and the C runtime) gives
// back exactly the same arguments. Portable, so that both builds test it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One argument as the splitting rule reads it back unchanged: as it is when it is not empty and
// holds no blank, tab, line end or quote; else in quotes, with each quote escaped and the
// backslashes before a quote (or before the closing quote) doubled.
std::string quote_windows_argument(std::string_view argument);

// `program` and `args` as one command line, separated by single blanks; nullopt when the program
// name cannot be written at all (it is empty or holds a quote, which no Windows file name can).
// The program name is put in quotes when it holds a blank or tab: the rule reads the first word
// up to the next quote, without escapes.
std::optional<std::string> windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace corvane
