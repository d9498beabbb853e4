/*
 * The Linux answer: the text os_error_text gives for ENOENT.
 */
#include "support/system_texts.h"

#include <cerrno>

#include "common/os_error.h"

namespace corvane::testing {

std::string missing_folder_error_text() { return os_error_text(ENOENT); }

}  // namespace corvane::testing
