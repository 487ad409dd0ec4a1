// The reference for the host's benchmark: the least a GTK 4 + WebKitGTK window
// can be, 1440 × 900 showing about:blank, or the address given as the argument.
// Prints the wall-clock time (ms since the epoch) when the load finishes.
// Rendering settings come from the environment (GSK_RENDERER,
// WEBKIT_DISABLE_COMPOSITING_MODE, GDK_DEBUG), so that the benchmark can give
// it the same ones as the host.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>

static void on_load_changed(WebKitWebView *, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED)
    return;
  using namespace std::chrono;
  std::printf("loaded %lld\n",
              static_cast<long long>(duration_cast<milliseconds>(
                                         system_clock::now().time_since_epoch())
                                         .count()));
  std::fflush(stdout);
}

int main(int argc, char **argv) {
  gtk_init();
  GtkWindow *window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(window, 1440, 900);
  GtkWidget *view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_window_set_child(window, view);
  gtk_window_present(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                           argc > 1 ? argv[1] : "about:blank");
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit),
                           loop);
  // Ended like the host, so that WebKit's processes end with it.
  g_unix_signal_add(
      SIGTERM,
      [](gpointer main_loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop *>(main_loop));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  gtk_window_destroy(window);
}
