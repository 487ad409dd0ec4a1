#include <span>
#include <string>

#include "gtk_parts.hpp"

namespace tolvanex::shell::gtk {

namespace {

GtkWindow* active_window(gpointer app) {
  return gtk_application_get_active_window(GTK_APPLICATION(app));
}

WebKitWebView* active_web_view(gpointer app) {
  GtkWindow* window = active_window(app);
  gpointer view = window ? g_object_get_data(G_OBJECT(window), kWebViewKey) : nullptr;
  return view ? WEBKIT_WEB_VIEW(view) : nullptr;
}

struct AboutContext {
  GtkApplication* app;
  const AppConfig* config;
};

void on_about(GSimpleAction*, GVariant*, gpointer data) {
  const auto* about = static_cast<const AboutContext*>(data);
  // The logo is named: the dialog shows nothing for it otherwise.
  gtk_show_about_dialog(active_window(about->app), "program-name",
                        about->config->product_name.c_str(), "version",
                        about->config->version.c_str(), "logo-icon-name",
                        about->config->icon_name.c_str(), "modal", TRUE, nullptr);
}

// Quitting closes the window, which ends the application, so that what the window asks before
// closing (a download under way) is asked here too.
void on_quit(GSimpleAction*, GVariant*, gpointer app) {
  if (GtkWindow* window = active_window(app)) return gtk_window_close(window);
  g_application_quit(G_APPLICATION(app));
}

void on_close_window(GSimpleAction*, GVariant*, gpointer app) {
  if (GtkWindow* window = active_window(app)) gtk_window_close(window);
}

void on_minimize(GSimpleAction*, GVariant*, gpointer app) {
  if (GtkWindow* window = active_window(app)) gtk_window_minimize(window);
}

// Flips a state of the active window: is_on tells it, on and off set it.
void toggle(gpointer app, gboolean (*is_on)(GtkWindow*), void (*on)(GtkWindow*),
            void (*off)(GtkWindow*)) {
  if (GtkWindow* window = active_window(app)) (is_on(window) ? off : on)(window);
}

void on_zoom(GSimpleAction*, GVariant*, gpointer app) {
  toggle(app, gtk_window_is_maximized, gtk_window_maximize, gtk_window_unmaximize);
}

void on_full_screen(GSimpleAction*, GVariant*, gpointer app) {
  toggle(app, gtk_window_is_fullscreen, gtk_window_fullscreen, gtk_window_unfullscreen);
}

// The parameter is a WebKit editing command: "Undo", "Copy", "SelectAll", … The view takes the
// focus first: the page's own editors read the selection and the edits only while focused.
void on_edit(GSimpleAction*, GVariant* command, gpointer app) {
  if (WebKitWebView* view = active_web_view(app)) {
    gtk_widget_grab_focus(GTK_WIDGET(view));
    webkit_web_view_execute_editing_command(view, g_variant_get_string(command, nullptr));
  }
}

const GActionEntry kActions[] = {
    {"services", nullptr, nullptr, nullptr, nullptr, {}},
    {"hide", on_minimize, nullptr, nullptr, nullptr, {}},
    {"hide-others", nullptr, nullptr, nullptr, nullptr, {}},
    {"quit", on_quit, nullptr, nullptr, nullptr, {}},
    {"close-window", on_close_window, nullptr, nullptr, nullptr, {}},
    {"edit", on_edit, "s", nullptr, nullptr, {}},
    {"full-screen", on_full_screen, nullptr, nullptr, nullptr, {}},
    {"minimize", on_minimize, nullptr, nullptr, nullptr, {}},
    {"zoom", on_zoom, nullptr, nullptr, nullptr, {}},
};

// Actions without a counterpart on this desktop stay in the menu, greyed out.
const char* const kUnavailable[] = {"services", "hide-others"};

struct Accelerator {
  const char* action;
  const char* keys;
};

// Registered with the application, so they work wherever the focus is.
const Accelerator kAccelerators[] = {
    {"app.hide", "<Control>h"}, {"app.quit", "<Control>q"},     {"app.close-window", "<Control>w"},
    {"app.full-screen", "F11"}, {"app.minimize", "<Control>m"},
};

// Edit items run WebKit editing commands. Their keys are shown only: the web view handles them
// itself, and the page sees them first, so that editors with their own undo history keep it.
struct EditItem {
  const char* label;
  const char* command;
  const char* keys;
};

const EditItem kHistoryItems[] = {
    {"Undo", "Undo", "<Control>z"},
    {"Redo", "Redo", "<Shift><Control>z"},
};
const EditItem kClipboardItems[] = {
    {"Cut", "Cut", "<Control>x"},
    {"Copy", "Copy", "<Control>c"},
    {"Paste", "Paste", "<Control>v"},
    {"Select All", "SelectAll", "<Control>a"},
};

GMenu* edit_section(std::span<const EditItem> items) {
  GMenu* section = g_menu_new();
  for (const auto& entry : items) {
    GMenuItem* item = g_menu_item_new(entry.label, nullptr);
    g_menu_item_set_action_and_target(item, "app.edit", "s", entry.command);
    g_menu_item_set_attribute(item, "accel", "s", entry.keys);
    g_menu_append_item(section, item);
    g_object_unref(item);
  }
  return section;
}

// An underscore in a label marks a mnemonic; a literal one is doubled.
std::string label_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += c;
  }
  return out;
}

// A menu made of sections, which GTK draws with separators between them.
GMenu* menu_of(std::initializer_list<GMenu*> sections) {
  GMenu* menu = g_menu_new();
  for (GMenu* section : sections) {
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
  }
  return menu;
}

// Calls f for the menu of each title of the bar: each title holds its menu as a child.
template <typename F>
void for_each_menu(GtkWidget* bar, F f) {
  for (GtkWidget* title = gtk_widget_get_first_child(bar); title;
       title = gtk_widget_get_next_sibling(title)) {
    for (GtkWidget* child = gtk_widget_get_first_child(title); child;
         child = gtk_widget_get_next_sibling(child)) {
      if (GTK_IS_POPOVER(child)) f(GTK_POPOVER(child));
    }
  }
}

// The bar's data key under which the page below it is kept.
constexpr const char* kPageKey = "tolvanex-page";

// A menu of the bar leaves the keyboard focus on its title once it closes (after an item, or
// Escape), so that what the user types next would open menus instead of reaching the page. Once
// no menu is open and the focus is still on the bar, it goes back to the page.
void on_menu_closed(GtkPopover*, gpointer bar) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* bar = static_cast<GtkWidget*>(data);
        auto* page = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(bar), kPageKey));
        GtkRoot* root = gtk_widget_get_root(bar);
        if (!page || !root) return G_SOURCE_REMOVE;
        bool open = false;
        for_each_menu(bar, [&open](GtkPopover* menu) {
          open = open || gtk_widget_get_visible(GTK_WIDGET(menu));
        });
        GtkWidget* focus = gtk_root_get_focus(root);
        if (!open && (!focus || focus == bar || gtk_widget_is_ancestor(focus, bar))) {
          gtk_widget_grab_focus(page);
        }
        return G_SOURCE_REMOVE;
      },
      g_object_ref(bar), g_object_unref);
}

GMenu* section_of(std::initializer_list<std::pair<std::string, const char*>> items) {
  GMenu* section = g_menu_new();
  for (const auto& [label, action] : items) g_menu_append(section, label.c_str(), action);
  return section;
}

}  // namespace

void install_menu(GtkApplication* app, const AppConfig& config) {
  g_action_map_add_action_entries(G_ACTION_MAP(app), kActions, G_N_ELEMENTS(kActions), app);
  GSimpleAction* about = g_simple_action_new("about", nullptr);
  g_signal_connect_data(
      about, "activate", G_CALLBACK(on_about), new AboutContext{app, &config},
      [](gpointer data, GClosure*) { delete static_cast<AboutContext*>(data); }, GConnectFlags(0));
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(about));
  g_object_unref(about);
  for (const char* name : kUnavailable) {
    auto* action = g_action_map_lookup_action(G_ACTION_MAP(app), name);
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), FALSE);
  }
  for (const auto& accel : kAccelerators) {
    const char* keys[] = {accel.keys, nullptr};
    gtk_application_set_accels_for_action(app, accel.action, keys);
  }

  const std::string product = label_text(config.product_name);
  GMenu* application = menu_of({
      section_of({{"About " + product, "app.about"}}),
      section_of({{"Services", "app.services"}}),
      section_of({{"Hide " + product, "app.hide"}, {"Hide Others", "app.hide-others"}}),
      section_of({{"Quit " + product, "app.quit"}}),
  });
  GMenu* file = menu_of({section_of({{"Close Window", "app.close-window"}})});
  GMenu* edit = menu_of({edit_section(kHistoryItems), edit_section(kClipboardItems)});
  GMenu* view = menu_of({section_of({{"Toggle Full Screen", "app.full-screen"}})});
  GMenu* window = menu_of({
      section_of({{"Minimize", "app.minimize"}, {"Zoom", "app.zoom"}}),
      section_of({{"Close Window", "app.close-window"}}),
  });

  // No Help menu: it would have no items, and GTK opens an empty menu as a blank sliver.
  GMenu* bar = g_menu_new();
  const std::pair<std::string, GMenu*> menus[] = {
      {product, application}, {"File", file}, {"Edit", edit}, {"View", view}, {"Window", window},
  };
  for (const auto& [title, menu] : menus) {
    g_menu_append_submenu(bar, title.c_str(), G_MENU_MODEL(menu));
    g_object_unref(menu);
  }
  gtk_application_set_menubar(app, G_MENU_MODEL(bar));
  g_object_unref(bar);
}

GtkWidget* create_menu_bar(GtkApplication* app, GtkWidget* page) {
  GtkWidget* bar = gtk_popover_menu_bar_new_from_model(gtk_application_get_menubar(app));
  g_object_set_data(G_OBJECT(bar), kPageKey, page);
  for_each_menu(bar, [bar](GtkPopover* menu) {
    g_signal_connect(menu, "closed", G_CALLBACK(on_menu_closed), bar);
  });
  return bar;
}

}  // namespace tolvanex::shell::gtk
