#pragma once
// Images for Win32: an RgbaImage as an icon handle.

#include <windows.h>

#include "platform/window_shell.h"

namespace corvane::platform::win {

// A 32-bit icon with the image's alpha, of the image's own size (the system scales it where it
// needs another); nullptr for an empty image or one whose pixels do not match its size. The caller
// destroys it with DestroyIcon.
HICON icon_from_image(const RgbaImage& image);

}  // namespace corvane::platform::win
