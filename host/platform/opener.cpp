#include "host/platform/opener.h"

#include <gio/gio.h>

#include <iostream>
#include <vector>

#include "host/downloads/reveal_target.h"
#include "host/platform/file_manager.h"

namespace tarnwick::host::platform {
namespace {

// More than any one action of the page saves; a longer list is refused unread.
constexpr std::size_t kMostRevealedNames = 1000;

// {name} or {names: [...]}: the bare names of files this run saved into Downloads.
std::vector<std::string> revealedNames(const nlohmann::json& args) {
  if (auto one = args.find("name"); one != args.end() && one->is_string())
    return {one->get<std::string>()};
  auto list = args.find("names");
  if (list == args.end() || !list->is_array() || list->empty())
    throw IpcError("missing string argument name");
  if (list->size() > kMostRevealedNames) throw IpcError("too many names to show");
  std::vector<std::string> names;
  for (const auto& name : *list) {
    if (!name.is_string()) throw IpcError("names must be strings");
    names.push_back(name.get<std::string>());
  }
  return names;
}

}  // namespace

std::optional<std::string> openWithDefaultApp(const std::string& uri,
                                              const std::optional<std::string>& path) {
  GAppLaunchContext* context = g_app_launch_context_new();
  // Set on the launch context, so only the started program sees this PATH; the host's own
  // environment stays as it is.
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
  // A call on the session bus may wait for a file manager to start: off the main thread. With
  // neither a file manager nor a handler for folders the user is told where the files are.
  registry.add("plugin:opener|reveal_item_in_dir", HandlerThread::Background,
               [&saved, downloadFolder, programPath = std::move(programPath)](
                   const IpcRequest& req, CommandContext&) -> nlohmann::json {
                 const std::filesystem::path folder = downloadFolder();
                 std::vector<std::filesystem::path> files;
                 for (const auto& name : revealedNames(req.args))
                   files.push_back(revealTarget(saved, folder, name));
                 if (auto failure = revealInFileManager(files, programPath())) {
                   std::cerr << "show in folder: "
                             << (failure->empty() ? "no file manager answered" : *failure)
                             << std::endl;
                   throw IpcError("Saved in " + files.front().parent_path().string());
                 }
                 return nullptr;
               });
  // Where saved files go, for the page to name it.
  registry.add("plugin:path|resolve_directory", HandlerThread::Background,
               [downloadFolder](const IpcRequest& req, CommandContext&) -> nlohmann::json {
                 if (req.args.value("directory", nlohmann::json()) != "downloads")
                   throw IpcError("only the downloads directory can be resolved");
                 return downloadFolder().string();
               });
}

}  // namespace tarnwick::host::platform
