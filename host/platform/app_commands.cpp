/*
 * Registers the commands that tell the page about the application and set its theme. The values
 * are worked out once, at registration, and each query handler returns its stored copy. The theme
 * command holds a reference instead, so appearance must outlive the registry's handlers.
 */
#include "host/platform/app_commands.h"

#include <webkit2/webkit2.h>

#include <string>

namespace tarnwick::host::platform {

void registerAppCommands(CommandRegistry& registry, const Configuration& config,
                         Appearance& appearance) {
  // Cheap queries: no window needed.
  auto appValue = [&registry](const std::string& name, nlohmann::json value) {
    registry.add("plugin:app|" + name, HandlerThread::Background,
                 [value](const IpcRequest&, CommandContext&) { return value; });
  };
  appValue("name", config.productName);
  appValue("version", config.version);
  appValue("identifier", config.identifier);
  appValue("shell_version", std::to_string(webkit_get_major_version()) + "." +
                                std::to_string(webkit_get_minor_version()) + "." +
                                std::to_string(webkit_get_micro_version()));
  appValue("bundle_type", nullptr);

  // Runs on the main thread because setting the theme changes GTK settings. A missing "theme"
  // counts as null, which drops the application's choice.
  registry.add("plugin:app|set_app_theme", HandlerThread::Main,
               [&appearance](const IpcRequest& req, CommandContext&) -> nlohmann::json {
                 appearance.setAppTheme(req.args.value("theme", nlohmann::json()));
                 return nullptr;
               });
}

}  // namespace tarnwick::host::platform
