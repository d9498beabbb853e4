/*
 * Turns the calling thread's last Win32 error into an error value prefixed by the caller's label.
 */
#include "platform/windows/gui/win32.h"

#include <windows.h>

#include <string>

#include "common/os_error.h"

namespace corvane::platform::win {

Error last_error(std::string_view what) {
  // Read first, since later calls may overwrite the thread's last error.
  const DWORD code = GetLastError();
  return make_error(std::string(what) + ": " + os_error_text(static_cast<int>(code)));
}

}  // namespace corvane::platform::win
