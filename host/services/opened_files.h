#pragma once
// Files the program was asked to open (its own arguments or a later launch's), held for the
// page under tokens. The page never names a path: it lists what was handed over and reads
// each file once by its token, so it can read nothing but what the user opened.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/ipc/command.h"
#include "host/services/launch_files.h"

namespace tarnwick::host {

inline constexpr const char* kOpenedFilesEvent = "opened-files://new";

class EventHub;

class OpenedFiles {
 public:
  // mediaTypeOf gives a file's media type from its name, as the desktop's file chooser does.
  OpenedFiles(EventHub& events, std::function<std::string(const std::string&)> mediaTypeOf,
              std::uint64_t maxBytes);

  // Checks each file (a plain file, at most maxBytes) and makes the list the current batch,
  // replacing the one before, then announces it. A file that fails the check stays in the
  // batch with the sentence saying why. An empty list changes nothing.
  void open(const std::vector<LaunchFile>& files);

  // The current batch: {batch, files: [{token, name, mediaType, size} or {name, error}]}
  // with the files not read yet; null when there is none.
  nlohmann::json pending() const;

  // The file of a token, opened now and only once: the same file that was checked (a link
  // put in its place is not followed), still a plain file within the limit. Throws
  // IpcError with the sentence the page shows.
  std::shared_ptr<FileBody> take(const std::string& token);

  // "plugin:opened-files|pending" and "plugin:opened-files|read".
  void registerCommands(CommandRegistry& registry);

 private:
  struct Entry {
    std::string token;  // empty when the file could not be opened
    std::string name;
    std::string mediaType;
    std::string error;
    std::filesystem::path path;  // resolved
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
  };
  Entry check(const LaunchFile& file);
  static nlohmann::json describe(const Entry& entry);
  nlohmann::json batchJson() const;  // mutex_ held

  EventHub& events_;
  std::function<std::string(const std::string&)> mediaTypeOf_;
  std::uint64_t maxBytes_;
  mutable std::mutex mutex_;
  std::int64_t batch_ = 0;
  std::int64_t nextToken_ = 0;
  std::vector<Entry> entries_;  // the current batch, in launch order; read ones removed
};

}  // namespace tarnwick::host
