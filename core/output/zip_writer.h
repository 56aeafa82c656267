#pragma once
// Writes a ZIP archive: stored (uncompressed) entries, flat at the root, in the order
// added, UTF-8 names flagged, DOS date and time from the UTC clock at the moment each entry
// is added, no comments. Streams to any std::ostream (memory or a spool file). Sizes and
// offsets from 4 GiB and counts from 65,535 go into ZIP64 records, only where they are
// needed, so small archives stay readable by every reader.
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string_view>

namespace tarnwick::output {

class ZipWriter {
 public:
  explicit ZipWriter(std::ostream& out);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds one entry; throws std::invalid_argument for an empty name or one containing "/".
  void add(std::string_view name, std::span<const std::uint8_t> data);
  // Writes the central directory. No entry may be added afterwards.
  void finish();

 private:
  struct Members;
  std::unique_ptr<Members> m_;
};

}  // namespace tarnwick::output
