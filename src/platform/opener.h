#pragma once
// Starting the desktop's own programs for a folder or an address. Each start returns as soon as
// the program has started; it is never waited for and its outcome is not looked at.

#include <string>

#include "common/result.h"

namespace corvane::platform {

// Shows `folder` in the file manager. The path is passed as one argument, never through a shell.
// Fails only when the program cannot be started, with the system's error text.
Status open_folder(const std::string& folder);

// Opens a terminal whose working folder is `folder`. When the preferred terminal cannot be
// started, a fallback terminal is tried and only the fallback's start error is returned.
Status open_terminal(const std::string& folder);

// Opens `url` in the default browser. Fails with the system's error text when the program cannot
// be started, or with a text of its own for an address that would read as an option.
Status open_url(const std::string& url);

}  // namespace corvane::platform
