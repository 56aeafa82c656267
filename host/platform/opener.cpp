#include "host/platform/opener.h"

#include <gio/gio.h>

#include "host/downloads/reveal_target.h"
#include "host/platform/file_manager.h"

namespace tarnwick::host::platform {

std::optional<std::string> openWithDefaultApp(const std::string& uri,
                                              const std::optional<std::string>& path) {
  GAppLaunchContext* context = g_app_launch_context_new();
  if (path) g_app_launch_context_setenv(context, "PATH", path->c_str());
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  g_object_unref(context);
  if (opened) return std::nullopt;
  std::string message = error ? error->message : "";
  if (error) g_error_free(error);
  return message;
}

void registerOpenerCommands(CommandRegistry& registry, const Configuration& config,
                            const DownloadNames& saved,
                            std::function<std::filesystem::path()> downloadFolder,
                            ProgramPath programPath) {
  // The PATH may still be on its way from the login shell: it is awaited on the pool, and only
  // the launch itself runs on the main thread.
  registry.add(
      "plugin:opener|open_url", HandlerThread::Background,
      [&config, programPath](const IpcRequest& req, CommandContext& ctx) -> nlohmann::json {
        auto url = req.args.value("url", nlohmann::json());
        if (!url.is_string()) throw IpcError("missing string argument url");
        const std::string text = url.get<std::string>();
        if (!openerAllows(config, text)) throw IpcError("Not allowed to open url " + text);
        const std::optional<std::string> path = programPath();
        std::optional<std::string> failure;
        ctx.runOnMain([&] { failure = openWithDefaultApp(text, path); });
        if (failure) {
          throw IpcError("cannot open " + text + ": " +
                         (failure->empty() ? "no application for " + text : *failure));
        }
        return nullptr;
      });
  // A call on the session bus may wait for a file manager to start: off the main thread.
  registry.add("plugin:opener|reveal_item_in_dir", HandlerThread::Background,
               [&saved, downloadFolder = std::move(downloadFolder),
                programPath = std::move(programPath)](const IpcRequest& req,
                                                      CommandContext&) -> nlohmann::json {
                 auto name = req.args.value("name", nlohmann::json());
                 if (!name.is_string()) throw IpcError("missing string argument name");
                 const std::string text = name.get<std::string>();
                 const auto file = revealTarget(saved, downloadFolder(), text);
                 if (auto failure = revealInFileManager(file, programPath())) {
                   throw IpcError("Cannot show " + file.filename().string() + ": " +
                                  (failure->empty() ? "no file manager answered" : *failure));
                 }
                 return nullptr;
               });
}

}  // namespace tarnwick::host::platform
