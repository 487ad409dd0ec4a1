// The GTK 4 + WebKitGTK implementation of the window shell.

#include <glib-unix.h>
#include <signal.h>

#include <iostream>

#include "gtk_parts.hpp"

namespace tolvanex::shell {

namespace {

namespace fs = std::filesystem;

class GtkApp final : public App {
 public:
  GtkApp(AppConfig config, SetupHook setup, Rendering rendering)
      : config_(std::move(config)), setup_(std::move(setup)), rendering_(rendering) {
    // One window per user: a second launch hands over to the running copy, which shows its
    // window, and ends. Two copies would share the web view's storage, and the first to exit
    // would stop the service the other relies on.
    app_ = gtk_application_new(config_.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  }
  ~GtkApp() override { g_object_unref(app_); }

  int run() override {
    g_application_run(G_APPLICATION(app_), 0, nullptr);
    return status_;
  }

 private:
  static void on_startup(GApplication* app, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    self->install_icon();
    gtk::install_menu(GTK_APPLICATION(app), self->config_);
  }

  // The icon ships in the resources, outside the system's icon folders, so the theme is told
  // where to look; every window then shows it.
  void install_icon() const {
    if (auto resources = shell::resource_dir(); resources.ok()) {
      const fs::path folder = resources.value() / config_.icon_folder;
      gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                     folder.c_str());
    }
    gtk_window_set_default_icon_name(config_.icon_name.c_str());
  }

  static void on_activate(GApplication*, gpointer self) { static_cast<GtkApp*>(self)->activate(); }

  void activate() {
    if (window_) return gtk_window_present(window_);
    create_window();
    setup_([this](Status error) {
      if (!error) return scheme_.open();
      std::cerr << config_.product_name << " no pudo arrancar: " << error->message << std::endl;
      status_ = kStartFailureStatus;
      g_application_quit(G_APPLICATION(app_));
    });
  }

  // The menu bar sits above the web view, and the sizes given are the web view's own: the
  // window is as much taller as the menu bar is high.
  void create_window() {
    const auto& w = config_.window;
    window_ = GTK_WINDOW(gtk_application_window_new(app_));
    gtk_widget_set_name(GTK_WIDGET(window_), w.label.c_str());
    gtk_window_set_title(window_, w.title.c_str());
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), FALSE);

    const fs::path data = fs::path(g_get_user_data_dir()) / config_.identifier / "webview";
    const fs::path cache = fs::path(g_get_user_cache_dir()) / config_.identifier / "webview";
    GtkWidget* view = GTK_WIDGET(gtk::create_web_view(config_, {data, cache}, scheme_, rendering_));
    gtk_widget_set_size_request(view, w.min_width, w.min_height);
    gtk_widget_set_vexpand(view, TRUE);
    GtkWidget* bar = gtk::create_menu_bar(app_, view);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(column), bar);
    gtk_box_append(GTK_BOX(column), view);
    gtk_window_set_child(window_, column);
    g_object_set_data(G_OBJECT(window_), gtk::kWebViewKey, view);
    gtk::ask_before_closing_during_downloads(window_, WEBKIT_WEB_VIEW(view));

    int bar_height = 0;
    gtk_widget_measure(bar, GTK_ORIENTATION_VERTICAL, w.width, nullptr, &bar_height, nullptr,
                       nullptr);
    gtk_window_set_default_size(window_, w.width, w.height + bar_height);
    gtk::centre_when_shown(window_);
    gtk_window_present(window_);
  }

  AppConfig config_;
  SetupHook setup_;
  Rendering rendering_;
  gtk::SchemeServer scheme_{config_};
  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  int status_ = 0;
};

}  // namespace

void catch_exit_signals() {
  // GLib turns the signal into a source of the main loop: one that comes before the loop runs
  // is dispatched, and ends it, once it does.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer) -> gboolean {
          if (GApplication* app = g_application_get_default()) g_application_quit(app);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
}

// The running copy owns the application's name on the session bus (GtkApplication's
// registration).
bool runs_elsewhere(const std::string& identifier) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", identifier.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

Result<std::unique_ptr<App>> build_application(AppConfig config, SetupHook setup) {
  // The program's name is the window's class on X11, which desktops match against the
  // installed desktop entry (named by the identifier, as is the app id on Wayland).
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
  const auto rendering = gtk::init_toolkit();
  if (!rendering) return Error{"no se pudo abrir la pantalla"};
  return std::unique_ptr<App>(
      std::make_unique<GtkApp>(std::move(config), std::move(setup), *rendering));
}

}  // namespace tolvanex::shell
