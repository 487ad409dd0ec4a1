#pragma once

// The pieces of the GTK shell, each in its own file.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>

#include "shell/shell.hpp"

namespace tolvanex::shell::gtk {

// The default menu bar: application, File, Edit, View, Window and Help menus with their actions
// and Ctrl accelerators. The actions act on the application's active window, whose child is
// the web view.
void install_menu(GtkApplication* app, const AppConfig& config);

// Centres the window on its monitor when it is first shown, where the platform lets a program
// place its windows.
void centre_when_shown(GtkWindow* window);

struct WebViewFolders {
  std::filesystem::path data;  // website data, kept across launches
  std::filesystem::path cache;
};

// The window's web view: the custom scheme, persistent storage, downloads into the user's
// download folder, navigation kept on the document. Loads config.start_url. The config must
// outlive the view.
WebKitWebView* create_web_view(const AppConfig& config, const WebViewFolders& folders);

}  // namespace tolvanex::shell::gtk
