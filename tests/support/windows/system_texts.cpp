/*
 * Gives the system's own message text for a path that cannot be found.
 */
#include "support/system_texts.h"

#include <windows.h>

#include "common/os_error.h"

namespace corvane::testing {

std::string missing_folder_error_text() { return os_error_text(ERROR_PATH_NOT_FOUND); }

}  // namespace corvane::testing
