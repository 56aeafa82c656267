#pragma once
// The processing commands the worker runs, by the names the page uses
// ("plugin:imaging|resize", "plugin:pdf|merge", ...).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::worker {

struct InputFile {
  std::string name;
  std::string mediaType;
  std::vector<std::uint8_t> bytes;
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
  void add(std::string name, CommandHandler handler) {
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

// The same names as plain lists, for the host's permission list, which must not link the
// cores (worker/image_command_names.cpp, worker/pdf_command_names.cpp). A worker test
// checks that each list matches its table.
std::span<const std::string_view> imageCommandNames();
std::span<const std::string_view> pdfCommandNames();

}  // namespace tarnwick::worker
