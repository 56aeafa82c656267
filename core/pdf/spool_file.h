#pragma once
// A private temporary file (mode 0600, unique name) for outputs too large to keep in memory.
#include <filesystem>
#include <fstream>

namespace tarnwick::pdf {

class SpoolFile {
 public:
  // Creates the file in `folder` (the system's temporary folder when empty).
  explicit SpoolFile(const std::filesystem::path& folder, const char* suffix);
  // Removes the file unless release() handed it over.
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  std::ofstream& stream() { return out_; }
  const std::filesystem::path& path() const { return path_; }
  // Closes the stream (throws when writing failed) and gives up ownership of the file.
  std::filesystem::path release();

 private:
  std::filesystem::path path_;
  std::ofstream out_;
  bool released_ = false;
};

}  // namespace tarnwick::pdf
