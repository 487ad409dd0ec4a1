// A window with the web view as the application builds it, for what the view itself handles:
//   probe_window download PORT PATH: the document navigates to http://127.0.0.1:PORT/PATH as a
//     download address, as the UI does for a backup;
//   probe_window confirm ANSWER: the document asks a yes/no question (confirm()), whose dialog
//     is answered with ANSWER ("ok" or "cancel"), and shows the page's answer as its title;
//   probe_window menu: a window titled "probe" whose document is a text field over an empty
//     area; it prints "loaded" once the document is in, then, for each context menu that the
//     view would show, "menu PLACE: ACTIONS" (PLACE "field" or "page"; ACTIONS the nicks of its
//     items, "-" for a separator) instead of showing it, and ends after a menu of the field;
//   probe_window close PORT PATH ANSWER: the document starts the download at PATH, which stays
//     under way; once it has started the window is asked to close, the dialog that this brings
//     is printed and answered with ANSWER ("ok" or "cancel"), then "window: open" or
//     "window: closed" tells the outcome;
//   probe_window menu-bar: prints "TITLE: N" for each menu of the application's menu bar, N
//     being its number of items;
//   probe_window edit-menu: a window titled "probe" laid out as the application's, its menu bar
//     over the web view, whose document is a text field; it prints "loaded" once the document is
//     in, then "title: TEXT" whenever the field's text changes, until it is closed;
//   probe_window choose HELD ANSWER FILE: the document asks for a file, holding the path HELD;
//     the chooser is printed ("chooser: TITLE | FOLDER | FILTERS") and answered: "ok" chooses
//     FILE, "cancel" cancels; then the page's answer is printed ("answer: PATH", "answer: null").
// After a few seconds it prints each dialog the window shows ("dialog: TEXT | SECONDARY TEXT |
// BUTTONS"), answers a question, prints "answer: TITLE" and ends.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

#include "gtk_parts.hpp"

using namespace tolvanex::shell;

namespace {

struct Probe {
  GMainLoop* loop;
  WebKitWebView* view;
  int answer;  // the response given to a dialog, or GTK_RESPONSE_NONE to leave it
};

// The labels of the dialog's buttons that answer cancel, ok or close, in that order.
std::string button_labels(GtkDialog* dialog) {
  std::string labels;
  for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK, GTK_RESPONSE_CLOSE}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
    if (!button) continue;
    if (!labels.empty()) labels += ", ";
    labels += gtk_button_get_label(GTK_BUTTON(button));
  }
  return labels;
}

// Prints each message dialog shown and answers it as the probe says.
void print_dialogs_now(Probe* probe) {
  GListModel* windows = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(windows); i++) {
    auto* shown = static_cast<GObject*>(g_list_model_get_item(windows, i));
    if (GTK_IS_MESSAGE_DIALOG(shown)) {
      char* text = nullptr;
      char* secondary = nullptr;
      g_object_get(shown, "text", &text, "secondary-text", &secondary, nullptr);
      std::printf("dialog: %s | %s | %s\n", text, secondary ? secondary : "",
                  button_labels(GTK_DIALOG(shown)).c_str());
      g_free(text);
      g_free(secondary);
      if (probe->answer != GTK_RESPONSE_NONE) gtk_dialog_response(GTK_DIALOG(shown), probe->answer);
    }
    g_object_unref(shown);
  }
  std::fflush(stdout);
}

gboolean print_dialogs(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  print_dialogs_now(probe);
  g_timeout_add_seconds(
      1,
      [](gpointer data) -> gboolean {
        auto* probe = static_cast<Probe*>(data);
        if (probe->answer != GTK_RESPONSE_NONE) {
          const char* title = webkit_web_view_get_title(probe->view);
          std::printf("answer: %s\n", title ? title : "");
        }
        g_main_loop_quit(probe->loop);
        return G_SOURCE_REMOVE;
      },
      probe);
  return G_SOURCE_REMOVE;
}

struct Choosing {
  Probe* probe;
  std::string file;  // what to choose; empty to cancel
};

// Prints the file chooser shown and answers it.
gboolean answer_chooser(gpointer data) {
  auto* choosing = static_cast<Choosing*>(data);
  GListModel* windows = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(windows); i++) {
    auto* shown = static_cast<GObject*>(g_list_model_get_item(windows, i));
    if (GTK_IS_FILE_CHOOSER(shown) && gtk_widget_get_visible(GTK_WIDGET(shown))) {
      auto* chooser = GTK_FILE_CHOOSER(shown);
      GFile* folder = gtk_file_chooser_get_current_folder(chooser);
      char* folder_path = folder ? g_file_get_path(folder) : nullptr;
      std::string filters;
      GListModel* list = gtk_file_chooser_get_filters(chooser);
      for (guint f = 0; f < g_list_model_get_n_items(list); f++) {
        auto* filter = GTK_FILE_FILTER(g_list_model_get_item(list, f));
        filters += (f ? ", " : "") + std::string(gtk_file_filter_get_name(filter));
        g_object_unref(filter);
      }
      g_object_unref(list);
      std::printf("chooser: %s | %s | %s\n", gtk_window_get_title(GTK_WINDOW(shown)),
                  folder_path ? folder_path : "", filters.c_str());
      g_free(folder_path);
      if (folder) g_object_unref(folder);
      if (choosing->file.empty()) {
        gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
      } else {
        GFile* file = g_file_new_for_path(choosing->file.c_str());
        gtk_file_chooser_set_file(chooser, file, nullptr);
        g_object_unref(file);
        gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT);
      }
    }
    g_object_unref(shown);
  }
  std::fflush(stdout);
  g_timeout_add_seconds(
      1,
      [](gpointer data) -> gboolean {
        auto* probe = static_cast<Probe*>(data);
        std::printf("answer: %s\n", webkit_web_view_get_title(probe->view));
        g_main_loop_quit(probe->loop);
        return G_SOURCE_REMOVE;
      },
      choosing->probe);
  return G_SOURCE_REMOVE;
}

gboolean print_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                    gpointer loop) {
  std::string actions;
  for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    GEnumValue* value = g_enum_get_value(
        static_cast<GEnumClass*>(g_type_class_peek(WEBKIT_TYPE_CONTEXT_MENU_ACTION)),
        webkit_context_menu_item_get_stock_action(item));
    if (!actions.empty()) actions += " ";
    actions += webkit_context_menu_item_is_separator(item) ? "-" : value->value_nick;
  }
  const bool field = webkit_hit_test_result_context_is_editable(hit);
  std::printf("menu %s: %s\n", field ? "field" : "page", actions.c_str());
  std::fflush(stdout);
  if (field) g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return TRUE;
}

// Items of a menu model, those of its sections included.
int item_count(GMenuModel* menu) {
  int count = 0;
  for (int i = 0; i < g_menu_model_get_n_items(menu); i++) {
    GMenuModel* section = g_menu_model_get_item_link(menu, i, G_MENU_LINK_SECTION);
    count += section ? item_count(section) : 1;
    if (section) g_object_unref(section);
  }
  return count;
}

struct Closing {
  GMainLoop* loop;
  GtkWindow* window;
  int answer;
  bool closed = false;
};

gboolean tell_window(gpointer data) {
  auto* closing = static_cast<Closing*>(data);
  std::printf("window: %s\n", closing->closed ? "closed" : "open");
  g_main_loop_quit(closing->loop);
  return G_SOURCE_REMOVE;
}

gboolean answer_close_question(gpointer data) {
  auto* closing = static_cast<Closing*>(data);
  Probe probe{nullptr, nullptr, closing->answer};
  print_dialogs_now(&probe);
  g_timeout_add_seconds(1, tell_window, closing);
  return G_SOURCE_REMOVE;
}

void close_when_downloading(WebKitNetworkSession*, WebKitDownload*, gpointer data) {
  auto* closing = static_cast<Closing*>(data);
  g_idle_add_once([](gpointer data) { gtk_window_close(static_cast<Closing*>(data)->window); },
                  closing);
  g_timeout_add_seconds(1, answer_close_question, closing);
}

int print_menu_bar() {
  AppConfig config{.product_name = "Tolvanex_DB"};
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_application_register(G_APPLICATION(app), nullptr, nullptr);
  gtk::install_menu(app, config);
  GMenuModel* bar = gtk_application_get_menubar(app);
  for (int i = 0; i < g_menu_model_get_n_items(bar); i++) {
    char* title = nullptr;
    g_menu_model_get_item_attribute(bar, i, G_MENU_ATTRIBUTE_LABEL, "s", &title);
    GMenuModel* menu = g_menu_model_get_item_link(bar, i, G_MENU_LINK_SUBMENU);
    std::printf("%s: %d\n", title, item_count(menu));
    g_object_unref(menu);
    g_free(title);
  }
  g_object_unref(app);
  return 0;
}

void print_loaded(WebKitWebView*, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_FINISHED) std::printf("loaded\n");
  std::fflush(stdout);
}

// The window as the application lays it out: the menu bar above the web view, which the menu's
// actions find through the window.
int run_edit_menu(GtkApplication* app) {
  AppConfig config{.product_name = "Tolvanex_DB"};
  config.scheme = "probe";
  config.start_url = "probe://localhost/";
  config.serve = [](std::string_view) {
    return SchemeReply{200,
                       "text/html",
                       {},
                       "<input style='width: 100%; height: 60px' "
                       "oninput='document.title = this.value'>"};
  };
  gtk::SchemeServer scheme(config);
  scheme.open();
  gtk::install_menu(app, config);
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window, "probe");
  gtk_window_set_default_size(window, 400, 300);
  const std::string data = std::string(g_get_user_data_dir()) + "/probe";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/probe";
  WebKitWebView* view = gtk::create_web_view(config, {data, cache}, scheme, Rendering::Software);
  gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(column), gtk::create_menu_bar(app, GTK_WIDGET(view)));
  gtk_box_append(GTK_BOX(column), GTK_WIDGET(view));
  gtk_window_set_child(window, column);
  g_object_set_data(G_OBJECT(window), gtk::kWebViewKey, view);
  g_signal_connect(view, "load-changed", G_CALLBACK(print_loaded), nullptr);
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*) {
                     std::printf("title: %s\n", webkit_web_view_get_title(view));
                     std::fflush(stdout);
                   }),
                   nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
  gtk_window_present(window);
  g_main_loop_run(loop);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "menu-bar") {
    gtk_init();
    return print_menu_bar();
  }
  if (mode == "edit-menu") {
    gtk_init();
    GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_application_register(G_APPLICATION(app), nullptr, nullptr);
    return run_edit_menu(app);
  }
  if (!(mode == "download" && argc == 4) && !(mode == "confirm" && argc == 3) &&
      !(mode == "menu" && argc == 2) && !(mode == "close" && argc == 5) &&
      !(mode == "choose" && argc == 5)) {
    return 2;
  }
  gtk_init();
  AppConfig config;
  config.scheme = "probe";
  config.start_url = "probe://localhost/";
  std::string page;
  int answer = GTK_RESPONSE_NONE;
  if (mode == "download" || mode == "close") {
    const std::string address = std::string("http://127.0.0.1:") + argv[2];
    config.download_origins = {address};
    page = "<script>location.href = '" + address + "/" + argv[3] + "'</script>";
  } else if (mode == "choose") {
    page = std::string("<script>setTimeout(async () => { document.title = String(await ") +
           "window.webkit.messageHandlers.chooseFile.postMessage('" + argv[2] + "')) })</script>";
  } else if (mode == "menu") {
    page = "<input style='width: 100%; height: 120px' value='texto'><div style='height: 300px'>";
  } else {
    answer = std::string(argv[2]) == "ok" ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL;
    page =
        "<meta charset=utf-8><script>setTimeout(() => { document.title = String(confirm("
        "'¿Eliminar el registro?\\n\\nClave: {\"id\":2}\\n\\nNo se puede deshacer.')) })</script>";
  }
  config.serve = [&page](std::string_view) { return SchemeReply{200, "text/html", {}, page}; };
  gtk::SchemeServer scheme(config);
  scheme.open();

  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  const std::string data = std::string(g_get_user_data_dir()) + "/probe";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/probe";
  WebKitWebView* view = gtk::create_web_view(config, {data, cache}, scheme, Rendering::Software);
  gtk_window_set_child(window, GTK_WIDGET(view));

  Probe probe{g_main_loop_new(nullptr, FALSE), view, answer};
  Closing closing{probe.loop, window, GTK_RESPONSE_NONE};
  Choosing choosing{&probe, mode == "choose" && std::string(argv[3]) == "ok" ? argv[4] : ""};
  if (mode == "menu") {
    gtk_window_set_title(window, "probe");
    gtk_window_set_default_size(window, 400, 500);
    g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION);
    g_signal_connect(view, "context-menu", G_CALLBACK(print_menu), probe.loop);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event) {
                       if (event == WEBKIT_LOAD_FINISHED) std::printf("loaded\n");
                       std::fflush(stdout);
                     }),
                     nullptr);
  } else if (mode == "close") {
    closing.answer = std::string(argv[4]) == "ok" ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL;
    gtk::ask_before_closing_during_downloads(window, view);
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](Closing* c) { c->closed = true; }),
                             &closing);
    g_signal_connect(webkit_web_view_get_network_session(view), "download-started",
                     G_CALLBACK(close_when_downloading), &closing);
  } else if (mode == "choose") {
    g_timeout_add_seconds(4, answer_chooser, &choosing);
  } else {
    g_timeout_add_seconds(4, print_dialogs, &probe);
  }
  gtk_window_present(window);
  g_main_loop_run(probe.loop);
  return 0;
}
