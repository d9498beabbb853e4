#pragma once
// The system's error texts that portable tests expect where Linux and Windows answer with
// different codes (each defined in tests/support/<os>/system_texts.cpp).

#include <string>

namespace corvane::testing {

// Writing a file in a folder that does not exist (ENOENT; ERROR_PATH_NOT_FOUND).
std::string missing_folder_error_text();

}  // namespace corvane::testing
