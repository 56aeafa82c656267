/*
 * Writes a ZIP archive of uncompressed entries to a stream in one forward pass, without seeking
 * back. Each add() writes a local header and the data at once and remembers name, checksum, size
 * and offset; finish() turns those records into the central directory and the end records. The
 * running byte count supplies the offsets, so everything must go through Members::write. ZIP64
 * records appear only where a value does not fit its ordinary field.
 */
#include "core/output/zip_writer.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

namespace tarnwick::output {
namespace {

constexpr std::uint16_t kVersionNeeded = 20;       // 2.0: plain stored entries
constexpr std::uint16_t kVersionNeededZip64 = 45;  // 4.5: ZIP64 extensions
constexpr std::uint16_t kVersionMadeBy = 0x032D;   // Unix, 4.5
constexpr std::uint16_t kUtf8NamesFlag = 1u << 11;
constexpr std::uint16_t kZip64ExtraTag = 0x0001;
// A 32-bit field holding this says "see the ZIP64 record"; so a value equal to it moves there
// too, and readers never have to guess.
constexpr std::uint64_t kMax32 = 0xffffffffu;
constexpr std::uint64_t kMax16 = 0xffffu;

// ZIP fields are little-endian; shifting gives that order on any host, so 0x0102 is written as 02
// 01.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// The 32-bit field's value, or the marker when the value lives in the ZIP64 record.
std::uint32_t field32(std::uint64_t v) {
  return v >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(v);
}

struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

DosTime dosTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  DosTime t;
  int year = utc.tm_year + 1900;
  if (year < 1980) year = 1980;  // DOS dates start in 1980
  // Hours, minutes and two-second steps share 16 bits: 13:45:30 becomes 13<<11 | 45<<5 | 15 =
  // 28079. An odd second is rounded down.
  t.time = static_cast<std::uint16_t>(utc.tm_hour << 11 | utc.tm_min << 5 | utc.tm_sec / 2);
  t.date = static_cast<std::uint16_t>((year - 1980) << 9 | (utc.tm_mon + 1) << 5 | utc.tm_mday);
  return t;
}

}  // namespace

struct ZipWriter::Members {
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    DosTime stamp;
    bool sizeIn64() const { return size >= kMax32; }
    bool offsetIn64() const { return offset >= kMax32; }
    bool zip64() const { return sizeIn64() || offsetIn64(); }
  };
  std::ostream* out = nullptr;
  std::uint64_t written = 0;
  std::vector<Entry> entries;
  bool finished = false;

  void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
  void write(const void* data, std::size_t size) {
    out->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!*out) throw std::runtime_error("Failed to write the ZIP archive");
    // Counted from the archive's first byte, not from the stream's own position.
    written += size;
  }
};

ZipWriter::ZipWriter(std::ostream& out) : m_(std::make_unique<Members>()) { m_->out = &out; }

// Writes nothing: without a call to finish() the archive has no directory.
ZipWriter::~ZipWriter() = default;

void ZipWriter::add(std::string_view name, std::span<const std::uint8_t> data) {
  if (m_->finished) throw std::logic_error("ZIP archive already finished");
  if (name.empty() || name.find('/') != std::string_view::npos) {
    throw std::invalid_argument("Invalid ZIP entry name: \"" + std::string(name) + "\"");
  }
  // The header stores the name's length in 16 bits.
  if (name.size() > 0xffff) throw std::invalid_argument("ZIP entry name too long");
  Members::Entry entry;
  entry.name = std::string(name);
  entry.size = data.size();
  // Taken before the header is written, because the directory must point at the local header, not
  // at the data.
  entry.offset = m_->written;
  entry.stamp = dosTimeNow();
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t done = 0; done < data.size();) {
    // zlib takes a 32-bit length, so the checksum is carried across pieces of at most 1 GiB: 2.5
    // GiB goes in as 1, 1 and 0.5.
    const std::size_t chunk = std::min<std::size_t>(data.size() - done, 1u << 30);
    crc = crc32(crc, data.data() + done, static_cast<uInt>(chunk));
    done += chunk;
  }
  entry.crc = static_cast<std::uint32_t>(crc);

  // A local header's ZIP64 record holds both sizes, whenever either needs it.
  std::string header;
  put32(header, 0x04034b50);
  put16(header, entry.sizeIn64() ? kVersionNeededZip64 : kVersionNeeded);
  put16(header, kUtf8NamesFlag);
  put16(header, 0);  // stored
  put16(header, entry.stamp.time);
  put16(header, entry.stamp.date);
  put32(header, entry.crc);
  // Stored data has equal compressed and uncompressed sizes, hence the same value twice.
  put32(header, field32(entry.size));
  put32(header, field32(entry.size));
  put16(header, static_cast<std::uint16_t>(entry.name.size()));
  // 20 bytes are the tag (2), the length (2) and two 8-byte sizes.
  put16(header, entry.sizeIn64() ? 20 : 0);
  header += entry.name;
  if (entry.sizeIn64()) {
    put16(header, kZip64ExtraTag);
    put16(header, 16);
    put64(header, entry.size);
    put64(header, entry.size);
  }
  m_->write(header);
  m_->write(data.data(), data.size());
  // Recorded only after both writes succeed, so the directory never lists an entry whose write
  // threw.
  m_->entries.push_back(std::move(entry));
}

void ZipWriter::finish() {
  if (m_->finished) return;
  const std::uint64_t directoryStart = m_->written;
  std::uint64_t directorySize = 0;
  std::string directory;
  for (const auto& e : m_->entries) {
    // The central record's ZIP64 fields: only those whose 32-bit field is the marker, in
    // this order.
    std::string extra;
    if (e.sizeIn64()) {
      put64(extra, e.size);
      put64(extra, e.size);
    }
    if (e.offsetIn64()) put64(extra, e.offset);
    put32(directory, 0x02014b50);
    put16(directory, kVersionMadeBy);
    put16(directory, e.zip64() ? kVersionNeededZip64 : kVersionNeeded);
    put16(directory, kUtf8NamesFlag);
    put16(directory, 0);
    put16(directory, e.stamp.time);
    put16(directory, e.stamp.date);
    put32(directory, e.crc);
    put32(directory, field32(e.size));
    put32(directory, field32(e.size));
    put16(directory, static_cast<std::uint16_t>(e.name.size()));
    // The 4 covers tag and length. A large offset alone gives 8 + 4 = 12, a large size alone 16 +
    // 4 = 20, both 28.
    put16(directory, static_cast<std::uint16_t>(extra.empty() ? 0 : extra.size() + 4));
    put16(directory, 0);               // comment
    put16(directory, 0);               // disk
    put16(directory, 0);               // internal attributes
    put32(directory, 0100644u << 16);  // a regular file, rw-r--r--
    put32(directory, field32(e.offset));
    directory += e.name;
    if (!extra.empty()) {
      put16(directory, kZip64ExtraTag);
      put16(directory, static_cast<std::uint16_t>(extra.size()));
      directory += extra;
    }
    // Written in pieces: a directory of a million names need not be held whole.
    if (directory.size() >= (1u << 20)) {
      directorySize += directory.size();
      m_->write(directory);
      directory.clear();
    }
  }
  // Adds the last piece, under 1 MiB; earlier pieces were counted as they were written.
  directorySize += directory.size();
  m_->write(directory);

  const std::uint64_t count = m_->entries.size();
  // Reaching the marker value is enough: 65535 entries already need the ZIP64 record, 65534 do
  // not.
  const bool zip64 = count >= kMax16 || directorySize >= kMax32 || directoryStart >= kMax32;
  std::string end;
  if (zip64) {
    // The locator below needs this position; it holds because record and locator go out together
    // in the single write at the end.
    const std::uint64_t recordStart = m_->written;
    put32(end, 0x06064b50);  // ZIP64 end of central directory record
    // 44 = two 2-byte versions, two 4-byte disk numbers and four 8-byte values.
    put64(end, 44);          // its size after this field
    put16(end, kVersionMadeBy);
    put16(end, kVersionNeededZip64);
    put32(end, 0);  // this disk
    put32(end, 0);  // the directory's disk
    put64(end, count);
    put64(end, count);
    put64(end, directorySize);
    put64(end, directoryStart);
    put32(end, 0x07064b50);  // its locator
    put32(end, 0);
    put64(end, recordStart);
    put32(end, 1);  // disks
  }
  // Capped, not truncated: 70000 entries give the marker 65535, where a plain cast would give
  // 4464.
  const auto count16 = static_cast<std::uint16_t>(std::min(count, kMax16));
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, count16);
  put16(end, count16);
  put32(end, field32(directorySize));
  put32(end, field32(directoryStart));
  put16(end, 0);  // no comment
  m_->write(end);
  m_->out->flush();
  m_->finished = true;
}

}  // namespace tarnwick::output
