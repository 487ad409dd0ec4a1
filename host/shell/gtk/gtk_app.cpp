// The GTK 4 + WebKitGTK implementation of the window shell.

#include <glib-unix.h>
#include <signal.h>

#include <iostream>
#include <vector>

#include "gtk_parts.hpp"

namespace tolvanex::shell {

namespace {

namespace fs = std::filesystem;

class GtkApp final : public App {
 public:
  GtkApp(AppConfig config, SetupHook setup) : config_(std::move(config)), setup_(std::move(setup)) {
    app_ = gtk_application_new(config_.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  }
  ~GtkApp() override { g_object_unref(app_); }

  Result<fs::path> resource_dir() const override {
    std::error_code error;
    auto executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return Error{"No se pudo leer la ruta del ejecutable: " + error.message()};
    auto resources = fs::canonical(executable.parent_path() / ".." / "Resources", error);
    if (error) return Error{"No se encontró la carpeta de recursos: " + error.message()};
    return resources;
  }

  Result<fs::path> log_dir() const override {
    const char* state = g_get_user_state_dir();
    if (!state || !*state) return Error{"No se pudo determinar la carpeta personal"};
    return fs::path(state) / config_.identifier;
  }

  int run(std::function<void(App&, RunEvent)> on_run_event) override {
    on_run_event_ = std::move(on_run_event);
    // Ending by signal closes the same way as closing the window: the loop ends, Exit follows.
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    std::vector<guint> sources;
    for (int signal : signals) sources.push_back(g_unix_signal_add(signal, on_signal, app_));
    g_application_run(G_APPLICATION(app_), 0, nullptr);
    for (guint source : sources) g_source_remove(source);
    on_run_event_(*this, RunEvent::Exit);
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
    if (auto resources = resource_dir(); resources.ok()) {
      const fs::path folder = resources.value() / config_.icon_folder;
      gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                     folder.c_str());
    }
    gtk_window_set_default_icon_name(config_.icon_name.c_str());
  }

  static void on_activate(GApplication*, gpointer self) { static_cast<GtkApp*>(self)->activate(); }

  static gboolean on_signal(gpointer app) {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_CONTINUE;
  }

  void activate() {
    if (window_) return;
    create_window();
    if (auto error = setup_(*this)) {
      std::cerr << config_.product_name << " no pudo arrancar: " << error->message << std::endl;
      status_ = kStartFailureStatus;
      g_application_quit(G_APPLICATION(app_));
      return;
    }
    on_run_event_(*this, RunEvent::Ready);
  }

  void create_window() {
    const auto& w = config_.window;
    window_ = GTK_WINDOW(gtk_application_window_new(app_));
    gtk_widget_set_name(GTK_WIDGET(window_), w.label.c_str());
    gtk_window_set_title(window_, w.title.c_str());
    gtk_window_set_default_size(window_, w.width, w.height);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);

    const fs::path data = fs::path(g_get_user_data_dir()) / config_.identifier / "webview";
    const fs::path cache = fs::path(g_get_user_cache_dir()) / config_.identifier / "webview";
    GtkWidget* view = GTK_WIDGET(gtk::create_web_view(config_, {data, cache}));
    gtk_widget_set_size_request(view, w.min_width, w.min_height);
    gtk_window_set_child(window_, view);
    gtk::centre_when_shown(window_);
    gtk_window_present(window_);
  }

  AppConfig config_;
  SetupHook setup_;
  std::function<void(App&, RunEvent)> on_run_event_;
  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  int status_ = 0;
};

}  // namespace

Result<std::unique_ptr<App>> build_application(AppConfig config, SetupHook setup) {
  if (!gtk_init_check()) return Error{"no se pudo abrir la pantalla"};
  return std::unique_ptr<App>(std::make_unique<GtkApp>(std::move(config), std::move(setup)));
}

}  // namespace tolvanex::shell
