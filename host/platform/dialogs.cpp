/*
 * Handles the page's script dialogs. An alert gets a GTK message box titled by the app; other
 * kinds, and all dialogs under automation, are left to WebKit by returning FALSE. Logging happens
 * before that choice, so it covers them too.
 */
#include "host/platform/dialogs.h"

#include <iostream>

namespace tarnwick::host::platform {
namespace {

const char* kindName(WebKitScriptDialogType kind) {
  switch (kind) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return "alert";
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return "confirm";
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return "prompt";
    default:
      return "beforeunload";
  }
}

}  // namespace

void ScriptDialogs::watch(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), this);
}

gboolean ScriptDialogs::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<ScriptDialogs*>(data);
  const char* message = webkit_script_dialog_get_message(dialog);
  const auto kind = webkit_script_dialog_get_dialog_type(dialog);
  if (self->setup_.logAlerts) {
    std::cerr << "[alert] " << kindName(kind) << ": " << (message ? message : "") << std::endl;
  }
  if (self->setup_.automation || kind != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  GtkWidget* box =
      gtk_message_dialog_new(GTK_WINDOW(self->window_.window()), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                             GTK_BUTTONS_OK, "%s", message ? message : "");
  gtk_window_set_title(GTK_WINDOW(box), self->setup_.title.c_str());
  // The box is shown without waiting, so the dialog must outlive this callback. The response
  // handler closes it, which lets the page's script go on, and then drops the reference.
  webkit_script_dialog_ref(dialog);
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer dlg) {
                     auto* script = static_cast<WebKitScriptDialog*>(dlg);
                     webkit_script_dialog_close(script);
                     webkit_script_dialog_unref(script);
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   dialog);
  gtk_widget_show(box);
  return TRUE;
}

}  // namespace tarnwick::host::platform
