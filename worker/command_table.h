#pragma once
// The processing commands the worker runs, by the names the page uses
// ("plugin:imaging|resize", "plugin:pdf|merge", ...). Each must be declared in
// worker/commands.json; a handler sees only calls whose files and arguments passed the
// declaration, with the defaults filled in.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "worker/command_declarations.h"
#include "worker/file_descriptor.h"
#include "worker/input_bytes.h"

namespace tarnwick::worker {

struct InputFile {
  std::string name;
  std::string mediaType;
  InputBytes bytes;
  // A caller with the file open on this machine sends it so instead of as bytes; the
  // worker reads it into `bytes`. Shared, so one opened input can go with several calls.
  std::shared_ptr<const FileDescriptor> descriptor;
};

// One result file. Either `bytes` holds it, or it was spooled to `spoolPath` (large
// outputs such as page ZIPs), which the receiver takes over.
struct OutputFile {
  std::string name;
  std::string mediaType;
  std::vector<std::uint8_t> bytes;
  std::filesystem::path spoolPath;
};

struct CommandCall {
  nlohmann::json args = nlohmann::json::object();
  std::vector<InputFile> files;
  // Sends a progress payload to the page's channel for this call; may be called often.
  std::function<void(const nlohmann::json&)> progress = [](const nlohmann::json&) {};
};

struct CommandResult {
  nlohmann::json result = nlohmann::json::object();
  std::vector<OutputFile> outputs;
};

// A handler reports failure by throwing; the exception's what() is the text the page shows.
using CommandHandler = std::function<CommandResult(CommandCall&)>;

class CommandTable {
 public:
  // Throws std::logic_error for a name the table does not declare.
  void add(std::string name, CommandHandler handler) {
    const CommandDeclaration* declaration = findDeclaration(name);
    if (!declaration) throw std::logic_error(name + " is not declared in worker/commands.json");
    handlers_[std::move(name)] = [declaration, handler = std::move(handler)](CommandCall& call) {
      checkFileCount(*declaration, call.files.size());
      call.args = validatedArguments(*declaration, call.args);
      return handler(call);
    };
  }
  // Test workers only: a handler that sees its calls unchecked.
  void addUndeclared(std::string name, CommandHandler handler) {
    handlers_[std::move(name)] = std::move(handler);
  }
  const CommandHandler* find(std::string_view name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, _] : handlers_) out.push_back(name);
    return out;
  }

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// Each core registers its commands here (worker/image_commands.cpp, worker/pdf_commands.cpp).
void registerImageCommands(CommandTable& table);
void registerPdfCommands(CommandTable& table);

}  // namespace tarnwick::worker
