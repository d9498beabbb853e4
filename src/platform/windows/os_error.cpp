/*
 * Turns a Windows error code into text: FormatMessageW looks up the system's message, trailing
 * line breaks and spaces are cut, and the code is appended, so every result ends in "(os error
 * N)". The named helpers below feed fixed codes or GetLastError through this same path.
 */
#include "common/os_error.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace corvane {

std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  // Language 0: the user's language, then the system's, then English.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                nullptr);
  std::wstring message;
  if (length != 0 && buffer != nullptr) message.assign(buffer, length);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocated this buffer, so it is released with
  // LocalFree whatever the length was.
  if (buffer != nullptr) LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  // A code with no message, such as 12345, gives "Unknown error (os error 12345)".
  std::string text = message.empty() ? std::string("Unknown error") : platform::to_utf8(message);
  return text + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() { return os_error_text(static_cast<int>(GetLastError())); }

std::string invalid_argument_error_text() { return os_error_text(ERROR_INVALID_PARAMETER); }

// What Windows itself answers when a folder is opened as a file.
std::string directory_error_text() { return os_error_text(ERROR_ACCESS_DENIED); }

std::string file_too_large_error_text() { return os_error_text(ERROR_FILE_TOO_LARGE); }

}  // namespace corvane
