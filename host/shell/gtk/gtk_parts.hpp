#pragma once

// The pieces of the GTK shell, each in its own file.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <vector>

#include "shell/rendering.hpp"
#include "shell/shell.hpp"

namespace tolvanex::shell::gtk {

// Starts GTK, set up for the rendering chosen for this machine, and gives that choice; nothing
// when GTK cannot start (no display).
std::optional<Rendering> init_toolkit();

// The window's data key under which its web view is kept.
inline constexpr const char* kWebViewKey = "tolvanex-web-view";

// The default menu bar: application, File, Edit, View and Window menus with their actions
// and Ctrl accelerators. The actions act on the application's active window and its web view
// (kWebViewKey).
void install_menu(GtkApplication* app, const AppConfig& config);

// The bar of the application's menus, to be placed above the page; once a menu has closed, the
// keyboard focus goes back to the page.
GtkWidget* create_menu_bar(GtkApplication* app, GtkWidget* page);

// Centres the window on its monitor when it is first shown, where the platform lets a program
// place its windows.
void centre_when_shown(GtkWindow* window);

struct WebViewFolders {
  std::filesystem::path data;  // website data, kept across launches
  std::filesystem::path cache;
};

// Answers the custom scheme with config.serve. Requests that come before open() are held and
// answered then, so that the document can be asked for while what it needs is still starting.
class SchemeServer {
 public:
  explicit SchemeServer(const AppConfig& config) : config_(config) {}
  SchemeServer(const SchemeServer&) = delete;
  SchemeServer& operator=(const SchemeServer&) = delete;
  ~SchemeServer();

  void open();
  void handle(WebKitURISchemeRequest* request);

 private:
  const AppConfig& config_;
  bool open_ = false;
  std::vector<WebKitURISchemeRequest*> held_;
};

// The window's web view: the custom scheme, persistent storage, downloads into the user's
// download folder, navigation kept on the document, the page's yes/no questions as dialogs of the
// window, a context menu without the items that leave the document, compositing only with
// hardware rendering, and the desktop's file chooser (offer_file_chooser).
// Loads config.start_url. The config and the scheme server must outlive the view.
WebKitWebView* create_web_view(const AppConfig& config, const WebViewFolders& folders,
                               SchemeServer& scheme, Rendering rendering);

// The page's "chooseFile" message handler: given the path the page holds, it opens the desktop's
// file chooser beside it and answers with the path of the file chosen, or null.
void offer_file_chooser(WebKitWebView* view);

// Closing the window ends the application, and with it the view's downloads under way: while
// there are any, the user is asked first ("Cancelar" keeps the window).
void ask_before_closing_during_downloads(GtkWindow* window, WebKitWebView* view);

}  // namespace tolvanex::shell::gtk
