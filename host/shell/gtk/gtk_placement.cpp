// GTK 4 has no call to place a window, and without a window manager (or with one that does not
// centre) the window would open in a corner. On X11 the host centres it itself, on the monitor
// it opens on, before it is first shown; elsewhere the compositor places it.

#include <algorithm>

#include "gtk_parts.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>
#endif

namespace tolvanex::shell::gtk {

#ifdef GDK_WINDOWING_X11
namespace {

void on_realize(GtkWidget* widget, gpointer) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  GdkDisplay* display = gdk_surface_get_display(surface);
  if (!GDK_IS_X11_SURFACE(surface)) return;

  GListModel* monitors = gdk_display_get_monitors(display);
  auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  g_object_unref(monitor);

  int width = 0, height = 0;
  gtk_window_get_default_size(GTK_WINDOW(widget), &width, &height);
  const int x = area.x + std::max(0, (area.width - width) / 2);
  const int y = area.y + std::max(0, (area.height - height) / 2);

  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  Window xid = gdk_x11_surface_get_xid(surface);
  // The position is the program's request, which window managers honour for new windows.
  XSizeHints* hints = XAllocSizeHints();
  long supplied = 0;
  XGetWMNormalHints(xdisplay, xid, hints, &supplied);
  hints->flags |= PPosition;
  hints->x = x;
  hints->y = y;
  XSetWMNormalHints(xdisplay, xid, hints);
  XFree(hints);
  XMoveWindow(xdisplay, xid, x, y);
}

}  // namespace
#endif

void centre_when_shown(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
#else
  (void)window;
#endif
}

}  // namespace tolvanex::shell::gtk
