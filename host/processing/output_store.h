#pragma once
// Results stay in the host: each worker output is kept under a fresh random id until the page
// releases it. Large outputs live as files in a private (0700) temporary folder.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "worker/spooled_file.h"

namespace tarnwick::host {

struct StoredOutput {
  std::string name;  // suggested file name
  std::string mediaType;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> bytes;  // empty when held in file
  std::filesystem::path file;       // set when spooled
  ~StoredOutput();
};

class OutputStore {
 public:
  // Outputs larger than spoolAbove bytes are written to the private folder.
  explicit OutputStore(std::uint64_t spoolAbove = 64ull << 20);
  ~OutputStore();
  OutputStore(const OutputStore&) = delete;
  OutputStore& operator=(const OutputStore&) = delete;

  // The private folder (created on first use); the worker spools into spoolFolder() inside it.
  // While a store lives it holds a lock in its folder; creating one removes the folders of
  // stores whose program has ended (what a killed host or worker left behind).
  const std::filesystem::path& folder();
  std::filesystem::path spoolFolder();

  std::string addBytes(std::string name, std::string mediaType, std::vector<std::uint8_t> bytes);
  // Takes over a file the worker spooled (given a name in the private folder).
  std::string addFile(std::string name, std::string mediaType, worker::SpooledFile& file);

  // nullptr for an unknown id.
  std::shared_ptr<const StoredOutput> get(const std::string& id) const;
  // Unknown ids are ignored.
  void release(const std::vector<std::string>& ids);
  std::size_t count() const;

  // The bytes of an output, read from its file when spooled.
  static std::vector<std::uint8_t> readAll(const StoredOutput& output);

 private:
  std::string newId();
  std::uint64_t spoolAbove_;
  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  std::map<std::string, std::shared_ptr<StoredOutput>> outputs_;
  std::uint64_t fileCounter_ = 0;
  int lockFd_ = -1;
};

}  // namespace tarnwick::host
