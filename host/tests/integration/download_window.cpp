// download_window PORT PATH: a window whose document navigates to http://127.0.0.1:PORT/PATH as
// a download address, as the UI does for a backup. After a few seconds it prints each dialog the
// window shows ("dialog: TEXT | SECONDARY TEXT") and ends.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

#include "gtk_parts.hpp"

using namespace tolvanex::shell;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  gtk_init();
  const std::string address = std::string("http://127.0.0.1:") + argv[1];
  AppConfig config;
  config.scheme = "probe";
  config.start_url = "probe://localhost/";
  config.download_origins = {address};
  const std::string page = "<script>location.href = '" + address + "/" + argv[2] + "'</script>";
  config.serve = [&page](std::string_view) { return SchemeReply{200, "text/html", {}, page}; };
  gtk::SchemeServer scheme(config);
  scheme.open();

  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  const std::string data = std::string(g_get_user_data_dir()) + "/probe";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/probe";
  gtk_window_set_child(window, GTK_WIDGET(gtk::create_web_view(config, {data, cache}, scheme,
                                                               Rendering::Software)));
  gtk_window_present(window);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add_seconds(4, [](gpointer main_loop) -> gboolean {
    GListModel* windows = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(windows); i++) {
      auto* shown = static_cast<GObject*>(g_list_model_get_item(windows, i));
      if (GTK_IS_MESSAGE_DIALOG(shown)) {
        char* text = nullptr;
        char* secondary = nullptr;
        g_object_get(shown, "text", &text, "secondary-text", &secondary, nullptr);
        std::printf("dialog: %s | %s\n", text, secondary);
        g_free(text);
        g_free(secondary);
      }
      g_object_unref(shown);
    }
    std::fflush(stdout);
    g_main_loop_quit(static_cast<GMainLoop*>(main_loop));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  return 0;
}
