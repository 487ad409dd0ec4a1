// The desktop's file chooser for the page. A page's own file input never tells where the chosen
// file lives, and a SQLite profile is that path. The page posts the path it holds to the
// "chooseFile" message handler and gets back the path of the file chosen, or null when the user
// cancels.
#include <initializer_list>

#include "gtk_parts.hpp"

namespace tolvanex::shell::gtk {

namespace {

// The view's data key of the chooser while it is open: one at a time.
constexpr const char* kOpenChooserKey = "tolvanex-file-chooser";

struct Choice {
  WebKitWebView* view;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// Answers the page with `path`, null when there is none.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, const char* path) {
  JSCValue* value = path ? jsc_value_new_string(context, path) : jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void on_chosen(GtkNativeDialog* chooser, int response, gpointer data) {
  auto* choice = static_cast<Choice*>(data);
  char* path = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser))) {
      path = g_file_get_path(file);  // none for a file that is not on a local disk
      g_object_unref(file);
    }
  }
  answer(choice->reply, choice->context, path);
  g_free(path);
  g_object_set_data(G_OBJECT(choice->view), kOpenChooserKey, nullptr);
  webkit_script_message_reply_unref(choice->reply);
  g_object_unref(choice->context);
  g_object_unref(choice->view);
  delete choice;
  g_object_unref(chooser);
}

void add_filter(GtkFileChooser* chooser, const char* name,
                std::initializer_list<const char*> patterns) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name);
  for (const char* pattern : patterns) gtk_file_filter_add_pattern(filter, pattern);
  gtk_file_chooser_add_filter(chooser, filter);
  g_object_unref(filter);
}

// Opens in the folder of the path the page holds when there is such a folder, else in the home
// folder.
void start_beside(GtkFileChooser* chooser, JSCValue* held) {
  char* text = jsc_value_is_string(held) ? jsc_value_to_string(held) : nullptr;
  char* folder = text && g_path_is_absolute(text) ? g_path_get_dirname(text) : nullptr;
  GFile* start = g_file_new_for_path(
      folder && g_file_test(folder, G_FILE_TEST_IS_DIR) ? folder : g_get_home_dir());
  gtk_file_chooser_set_current_folder(chooser, start, nullptr);
  g_object_unref(start);
  g_free(folder);
  g_free(text);
}

gboolean on_choose_file(WebKitUserContentManager*, JSCValue* held, WebKitScriptMessageReply* reply,
                        gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  JSCContext* context = jsc_value_get_context(held);
  if (auto* open = g_object_get_data(G_OBJECT(view), kOpenChooserKey)) {
    // The one already open answers the first request; this one gets nothing.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(open));
    answer(reply, context, nullptr);
    return TRUE;
  }
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Seleccionar archivo SQLite", GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr,
      GTK_FILE_CHOOSER_ACTION_OPEN, "_Seleccionar", "_Cancelar");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  add_filter(GTK_FILE_CHOOSER(chooser), "Bases de datos SQLite",
             {"*.db", "*.sqlite", "*.sqlite3", "*.db3"});
  add_filter(GTK_FILE_CHOOSER(chooser), "Todos los archivos", {"*"});
  start_beside(GTK_FILE_CHOOSER(chooser), held);
  auto* choice =
      new Choice{WEBKIT_WEB_VIEW(g_object_ref(view)), webkit_script_message_reply_ref(reply),
                 JSC_CONTEXT(g_object_ref(context))};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chosen), choice);
  g_object_set_data(G_OBJECT(view), kOpenChooserKey, chooser);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return TRUE;
}

}  // namespace

void offer_file_chooser(WebKitWebView* view) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "chooseFile",
                                                                         nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::chooseFile",
                   G_CALLBACK(on_choose_file), view);
}

}  // namespace tolvanex::shell::gtk
