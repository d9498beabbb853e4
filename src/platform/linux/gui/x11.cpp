/*
 * Returns an X11 window's server time, or GDK_CURRENT_TIME for null or non-X11 windows.
 */
#include "platform/linux/gui/x11.h"

#include <gdk/gdkx.h>

namespace corvane::platform::gtk {

guint32 server_time_for(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(window);
}

}  // namespace corvane::platform::gtk
