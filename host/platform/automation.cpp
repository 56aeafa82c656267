/*
 * Lets WebDriver sessions drive the app. The context signals a new session, which is given the
 * product's name and version, and the session then asks for a view through viewForSession_. Both
 * signals carry a bare pointer to this object, so it must outlive them.
 */
#include "host/platform/automation.h"

namespace tarnwick::host::platform {

void Automation::allowIn(WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(onStarted), this);
}

void Automation::onStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<Automation*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->productName_.c_str());
  webkit_application_info_set_version(info, 2, 0, 6);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateView), self);
}

WebKitWebView* Automation::onCreateView(WebKitAutomationSession*, gpointer data) {
  return static_cast<Automation*>(data)->viewForSession_();
}

}  // namespace tarnwick::host::platform
