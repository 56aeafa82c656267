#pragma once
// The app's own URL scheme: the embedded front end (GET) and the page's command calls (POST
// to a command path), read and answered on the task pool so the main thread never waits.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>

#include "host/assets/asset_table.h"
#include "host/ipc/router.h"
#include "host/ipc/wire.h"
#include "host/platform/main_window.h"
#include "host/platform/page_origin.h"
#include "host/platform/task_pool.h"
#include "host/services/event_hub.h"

namespace tarnwick::host::platform {

struct AppSchemeSetup {
  const AssetTable* assets = nullptr;
  CommandRouter* router = nullptr;
  EventHub* events = nullptr;
  std::uint64_t maxRequestBody = kMaxRequestBodyBytes;  // larger bodies are refused unread
  std::function<void(const std::string&)> log;
};

class AppScheme {
 public:
  AppScheme(AppSchemeSetup setup, const PageOrigin& origin, const MainWindow& window,
            TaskPool& pool)
      : setup_(std::move(setup)), origin_(origin), window_(window), pool_(pool) {}
  AppScheme(const AppScheme&) = delete;
  AppScheme& operator=(const AppScheme&) = delete;

  // Serves scheme in context, as a secure, CORS-enabled scheme.
  void registerOn(WebKitWebContext* context, const std::string& scheme);

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer data);
  void handle(WebKitURISchemeRequest* request);
  bool fromOwnPage(WebKitURISchemeRequest* request) const;
  void handleIpc(WebKitURISchemeRequest* request, const std::string& command);
  void finish(WebKitURISchemeRequest* request, const Reply& reply) const;
  void finishLater(WebKitURISchemeRequest* request, Reply reply) const;

  AppSchemeSetup setup_;
  const PageOrigin& origin_;
  const MainWindow& window_;
  TaskPool& pool_;
  std::string contentSecurityPolicy_;  // set before the first request; sent with every reply
};

}  // namespace tarnwick::host::platform
