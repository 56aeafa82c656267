/*
 * Registers two main-thread commands that record how the program should finish and then ask the
 * event loop to stop; the record is read back through end() and exitCode().
 */
#include "host/app/process_control.h"

namespace tarnwick::host {

void ProcessControl::registerCommands(CommandRegistry& registry, std::function<void()> endLoop) {
  registry.add("plugin:process|exit", HandlerThread::Main,
               [this, endLoop](const IpcRequest& req, CommandContext&) -> nlohmann::json {
                 auto code = req.args.value("code", nlohmann::json(0));
                 // A missing code, a string or a fraction such as 1.5 gives status 0.
                 exitCode_ = code.is_number_integer() ? code.get<int>() : 0;
                 end_ = End::Exit;
                 endLoop();
                 return nullptr;
               });
  registry.add("plugin:process|restart", HandlerThread::Main,
               [this, endLoop](const IpcRequest&, CommandContext&) -> nlohmann::json {
                 end_ = End::Restart;
                 endLoop();
                 return nullptr;
               });
}

}  // namespace tarnwick::host
