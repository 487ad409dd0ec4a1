#include <glib/gstdio.h>

#include <string>
#include <string_view>
#include <utility>

#include "gtk_parts.hpp"
#include "shell/download_names.hpp"

namespace tolvanex::shell::gtk {

namespace {

std::string origin_of(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  std::string origin = g_uri_get_scheme(uri);
  origin.append("://").append(g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
  if (g_uri_get_port(uri) > 0) origin.append(":").append(std::to_string(g_uri_get_port(uri)));
  g_uri_unref(uri);
  return origin;
}

bool same_origin(const std::string& url, const std::string& origin) {
  return !origin.empty() && origin_of(url) == origin;
}

void answer(WebKitURISchemeRequest* request, const AppConfig& config) {
  SchemeReply reply = config.serve(webkit_uri_scheme_request_get_path(request));

  auto* body = new std::string(std::move(reply.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer b) { delete static_cast<std::string*>(b); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, reply.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, reply.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : reply.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::filesystem::path download_folder() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return special ? std::filesystem::path(special)
                 : std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// A download address that answered with an error instead of a file.
bool is_failure_reply(WebKitURIResponse* response) {
  const std::string url = webkit_uri_response_get_uri(response);
  if (!url.starts_with("http:") && !url.starts_with("https:")) return false;
  const guint status = webkit_uri_response_get_status_code(response);
  return status < 200 || status > 299;
}

// Tells the user, in a dialog of the window, that a download gave no file, and why.
void show_download_failure(WebKitDownload* download, const std::string& reason) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkRoot* root = view ? gtk_widget_get_root(GTK_WIDGET(view)) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "No se pudo descargar el archivo");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cerrar", GTK_RESPONSE_CLOSE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response && is_failure_reply(response)) {
    // Nothing is saved for it: the user is told why instead.
    show_download_failure(download,
                          download_failure_text(webkit_uri_response_get_status_code(response)));
    webkit_download_cancel(download);
    return TRUE;
  }
  const auto folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0755);
  const auto path = unused_path(
      folder, safe_file_name(suggested ? suggested : ""), [](const std::filesystem::path& p) {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(p, error));
      });
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  return TRUE;
}

// A file that could not be written (a full disk, a folder that cannot be made) or whose transfer
// broke off; the system's words name the file. A download cancelled on purpose (an error reply,
// above) is no failure.
void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    return;
  show_download_failure(download, error->message);
}

// The number of downloads under way is kept on the view's network session.
constexpr const char* kDownloadsKey = "tolvanex-downloads";

void count_download(gpointer session, int change) {
  const int count = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(session), kDownloadsKey));
  g_object_set_data(G_OBJECT(session), kDownloadsKey, GINT_TO_POINTER(count + change));
}

void on_download_finished(WebKitDownload*, gpointer session) { count_download(session, -1); }

void on_download_started(WebKitNetworkSession* session, WebKitDownload* download, gpointer) {
  count_download(session, +1);
  // "finished" comes after a failure and a cancel too.
  g_signal_connect_object(download, "finished", G_CALLBACK(on_download_finished), session,
                          GConnectFlags(0));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

int downloads_in_progress(WebKitWebView* view) {
  return GPOINTER_TO_INT(
      g_object_get_data(G_OBJECT(webkit_web_view_get_network_session(view)), kDownloadsKey));
}

// The window's data key of the question shown while it is asked to close, and of the answer
// that lets it close.
constexpr const char* kCloseQuestionKey = "tolvanex-close-question";
constexpr const char* kCloseAnsweredKey = "tolvanex-close-answered";

void on_close_answered(GtkDialog* dialog, int response, gpointer window) {
  g_object_set_data(G_OBJECT(window), kCloseQuestionKey, nullptr);
  gtk_window_destroy(GTK_WINDOW(dialog));
  if (response != GTK_RESPONSE_OK) return;
  g_object_set_data(G_OBJECT(window), kCloseAnsweredKey, GINT_TO_POINTER(TRUE));
  gtk_window_close(GTK_WINDOW(window));
}

gboolean on_close_request(GtkWindow* window, gpointer view) {
  if (g_object_get_data(G_OBJECT(window), kCloseAnsweredKey) ||
      downloads_in_progress(WEBKIT_WEB_VIEW(view)) == 0) {
    return FALSE;
  }
  if (auto* shown = g_object_get_data(G_OBJECT(window), kCloseQuestionKey)) {
    gtk_window_present(GTK_WINDOW(shown));
    return TRUE;
  }
  GtkWidget* dialog = gtk_message_dialog_new(
      window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Hay una descarga en curso");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           "Si cierras la ventana, la descarga se cancelará.");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancelar", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cerrar", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect(dialog, "response", G_CALLBACK(on_close_answered), window);
  g_object_set_data(G_OBJECT(window), kCloseQuestionKey, dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return TRUE;
}

bool is_download_target(const std::string& url, const AppConfig& config) {
  if (url.starts_with("blob:") || url.starts_with("data:")) return true;
  for (const auto& origin : config.download_origins) {
    if (same_origin(url, origin)) return true;
  }
  return false;
}

// The window shows its document and nothing else: other pages are never navigated to, and what
// a navigation to a download address returns is saved as a file.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto* config = static_cast<const AppConfig*>(data);
  const std::string own_origin = origin_of(config->start_url);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (same_origin(url, own_origin) || is_download_target(url, *config)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
        return FALSE;
      }
      auto* response = webkit_response_policy_decision_get_response(response_decision);
      std::string url = webkit_uri_response_get_uri(response);
      if (same_origin(url, own_origin) &&
          webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_download(decision);
      }
      return TRUE;
    }
    default:  // no new windows
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
}

void on_question_answered(GtkDialog* dialog, int response, gpointer data) {
  auto* question = static_cast<WebKitScriptDialog*>(data);
  webkit_script_dialog_confirm_set_confirmed(question, response == GTK_RESPONSE_OK);
  webkit_script_dialog_close(question);
  webkit_script_dialog_unref(question);
  gtk_window_destroy(GTK_WINDOW(dialog));
}

// A yes/no question of the page (confirm()) as a dialog of the window in the app's language,
// instead of WebKit's own, which names the page's address and answers in English. A first
// paragraph is the question; the rest, if any, its details. The page waits for the answer;
// closing the dialog any other way declines.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* question, gpointer) {
  if (webkit_script_dialog_get_dialog_type(question) != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const std::string message = webkit_script_dialog_get_message(question);
  const auto split = message.find("\n\n");
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", message.substr(0, split).c_str());
  if (split != std::string::npos) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             message.substr(split + 2).c_str());
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancelar", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Aceptar", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(on_question_answered),
                   webkit_script_dialog_ref(question));
  gtk_window_present(GTK_WINDOW(dialog));
  return TRUE;
}

// What a context menu item of the web view's own would do outside the document: go back,
// forward, stop or reload it (which restarts the application and drops what the page holds), or
// open a new window, which the window never opens.
bool leaves_the_document(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return true;
    default:
      return false;
  }
}

bool is_separator(WebKitContextMenuItem* item) {
  return webkit_context_menu_item_is_separator(item);
}

// The web view's context menu keeps what acts on the page's text and images (cut, copy, paste,
// spelling, …) and drops what leaves the document, with the separators that no longer separate
// anything. A menu left empty is not shown.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  WebKitContextMenuItem* previous = nullptr;
  for (GList* entry = items; entry; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    const bool dropped = leaves_the_document(webkit_context_menu_item_get_stock_action(item)) ||
                         (is_separator(item) && (!previous || is_separator(previous)));
    if (dropped) {
      webkit_context_menu_remove(menu, item);
    } else {
      previous = item;
    }
  }
  g_list_free(items);
  if (previous && is_separator(previous)) webkit_context_menu_remove(menu, previous);
  return webkit_context_menu_get_n_items(menu) == 0;
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   gpointer) {
  // The page would otherwise stay blank; its state lives in persistent storage.
  if (reason == WEBKIT_WEB_PROCESS_CRASHED) webkit_web_view_reload(view);
  return FALSE;
}

}  // namespace

void ask_before_closing_during_downloads(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), view);
}

SchemeServer::~SchemeServer() {
  for (auto* request : held_) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "closing");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_object_unref(request);
  }
}

void SchemeServer::open() {
  open_ = true;
  for (auto* request : std::exchange(held_, {})) {
    answer(request, config_);
    g_object_unref(request);
  }
}

void SchemeServer::handle(WebKitURISchemeRequest* request) {
  if (open_) return answer(request, config_);
  held_.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
}

WebKitWebView* create_web_view(const AppConfig& config, const WebViewFolders& folders,
                               SchemeServer& scheme, Rendering rendering) {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(
      context, config.scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer server) {
        static_cast<SchemeServer*>(server)->handle(request);
      },
      &scheme, nullptr);

  WebKitNetworkSession* session =
      webkit_network_session_new(folders.data.c_str(), folders.cache.c_str());
  g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "network-session", session, nullptr));
  g_object_unref(session);  // the view keeps it
  if (rendering == Rendering::Software) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy),
                   const_cast<AppConfig*>(&config));
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  offer_file_chooser(view);
  webkit_web_view_load_uri(view, config.start_url.c_str());
  return view;
}

}  // namespace tolvanex::shell::gtk
