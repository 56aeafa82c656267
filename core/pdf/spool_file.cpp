/*
 * Creates a uniquely named file and writes to it through a stream; the object deletes it on
 * destruction unless release() succeeded.
 */
#include "core/pdf/spool_file.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace tarnwick::pdf {

SpoolFile::SpoolFile(const std::filesystem::path& folder, const char* suffix) {
  const std::filesystem::path dir =
      folder.empty() ? std::filesystem::temp_directory_path() : folder;
  std::string pattern = (dir / "tarnwick-XXXXXX").string() + suffix;
  // mkstemps writes the chosen name over the six X characters, so it needs a writable,
  // null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkstemps(buffer.data(), static_cast<int>(std::strlen(suffix)));
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(), "Cannot create a temporary file");
  ::close(fd);
  path_ = buffer.data();
  out_.open(path_, std::ios::binary | std::ios::trunc);
  if (!out_) {
    std::error_code ec;
    // A constructor that throws gets no destructor call, so the file is removed here.
    std::filesystem::remove(path_, ec);
    throw std::runtime_error("Cannot open a temporary file");
  }
}

SpoolFile::~SpoolFile() {
  if (released_) return;
  out_.close();
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::filesystem::path SpoolFile::release() {
  // Buffered bytes may fail only now, so the state is read after flushing; on failure released_
  // stays false and the destructor removes the file.
  out_.flush();
  const bool ok = static_cast<bool>(out_);
  out_.close();
  if (!ok) throw std::runtime_error("Writing the temporary file failed");
  released_ = true;
  return path_;
}

}  // namespace tarnwick::pdf
