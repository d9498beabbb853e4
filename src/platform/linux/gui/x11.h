#pragma once
// X11 details kept apart: Xlib's headers define names (Status, None, Bool) that clash with ours.

#include <gdk/gdk.h>

namespace corvane::platform::gtk {

// The X server's current time for a realised window on X11 (a timestamp the window manager's
// focus-stealing prevention accepts), else GDK_CURRENT_TIME.
guint32 server_time_for(GdkWindow* window);

}  // namespace corvane::platform::gtk
