#pragma once
// The process service: "plugin:process|exit" and "restart" end the event loop and leave
// what should follow (exit with a status, or start again) for the end of the program.
#include <functional>

#include "host/ipc/command.h"

namespace tarnwick::host {

class ProcessControl {
 public:
  enum class End { Quit, Exit, Restart };

  // endLoop asks the event loop to stop.
  void registerCommands(CommandRegistry& registry, std::function<void()> endLoop);

  End end() const { return end_; }
  int exitCode() const { return exitCode_; }

 private:
  End end_ = End::Quit;
  int exitCode_ = 0;
};

}  // namespace tarnwick::host
