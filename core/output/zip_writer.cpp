/*
 * Writes a ZIP archive of uncompressed entries to a stream, front to back without seeking. Each
 * add writes a local header and the data at once and remembers name, checksum, size and offset;
 * finish writes the central directory from those records, then the end record. The byte count in
 * Members supplies the offsets, so output must go through its write. After finish, add throws.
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

constexpr std::uint16_t kVersionNeeded = 20;      // 2.0: plain stored entries
constexpr std::uint16_t kVersionMadeBy = 0x031E;  // Unix, 3.0
constexpr std::uint16_t kUtf8NamesFlag = 1u << 11;

// ZIP fields are little-endian; shifting the bytes out gives that order on any host.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

// The current UTC time in packed DOS form, used as the entry's stamp because add receives no file
// time.
DosTime dosTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  DosTime t;
  int year = utc.tm_year + 1900;
  if (year < 1980) year = 1980;  // DOS dates start in 1980
  // Hours, minutes and seconds take 5, 6 and 5 bits, so seconds are stored halved: 13:45:30 packs
  // 13, 45 and 15 into 0x6DAF.
  t.time = static_cast<std::uint16_t>(utc.tm_hour << 11 | utc.tm_min << 5 | utc.tm_sec / 2);
  // Years count from 1980, and tm_mon starts at 0 while DOS months start at 1.
  t.date = static_cast<std::uint16_t>((year - 1980) << 9 | (utc.tm_mon + 1) << 5 | utc.tm_mday);
  return t;
}

}  // namespace

struct ZipWriter::Members {
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
    DosTime stamp;
  };
  // Borrowed from the caller, so the stream must outlive the writer's use of it.
  std::ostream* out = nullptr;
  // Bytes this writer has put out, not the stream's position: offsets count from the start of the
  // archive.
  std::uint64_t written = 0;
  std::vector<Entry> entries;
  bool finished = false;

  void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
  void write(const void* data, std::size_t size) {
    out->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Checked at each write, so a full disk stops the archive at once; written advances only on
    // success.
    if (!*out) throw std::runtime_error("Failed to write the ZIP archive");
    written += size;
  }
};

ZipWriter::ZipWriter(std::ostream& out) : m_(std::make_unique<Members>()) { m_->out = &out; }

// Does not call finish: an archive abandoned before that has no central directory.
ZipWriter::~ZipWriter() = default;

void ZipWriter::add(std::string_view name, std::span<const std::uint8_t> data) {
  if (m_->finished) throw std::logic_error("ZIP archive already finished");
  // Refusing "/" keeps the archive flat, without folders.
  if (name.empty() || name.find('/') != std::string_view::npos) {
    throw std::invalid_argument("Invalid ZIP entry name: \"" + std::string(name) + "\"");
  }
  if (name.size() > 0xffff) throw std::invalid_argument("ZIP entry name too long");
  // Without ZIP64 every size and offset must fit 32 bits; refuse rather than write a
  // damaged archive.
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  // The 30 is the fixed part of a local header. data.size() is tested alone first, so the sum
  // cannot wrap. The entry limit keeps the count within the end record's 16-bit fields.
  if (data.size() > kLimit || m_->written + 30 + name.size() + data.size() > kLimit ||
      m_->entries.size() >= 0xffff) {
    throw std::length_error("The ZIP archive would be larger than 4 GiB or hold too many files");
  }
  Members::Entry entry;
  entry.name = std::string(name);
  entry.size = static_cast<std::uint32_t>(data.size());
  // Taken before the header is written, since the directory must point at the header and not at
  // the data.
  entry.offset = static_cast<std::uint32_t>(m_->written);
  entry.stamp = dosTimeNow();
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes the length as a uInt, so the data goes in pieces of at most 1 GiB: 2.5 GiB takes
  // three rounds. Empty data skips the loop and keeps the starting checksum.
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t chunk = std::min<std::size_t>(data.size() - done, 1u << 30);
    crc = crc32(crc, data.data() + done, static_cast<uInt>(chunk));
    done += chunk;
  }
  entry.crc = static_cast<std::uint32_t>(crc);

  // The fields up to the extra length add up to the 30 bytes counted above. Checksum and size
  // precede the data, which is why the checksum is computed first.
  std::string header;
  put32(header, 0x04034b50);
  put16(header, kVersionNeeded);
  put16(header, kUtf8NamesFlag);
  put16(header, 0);  // stored
  put16(header, entry.stamp.time);
  put16(header, entry.stamp.date);
  put32(header, entry.crc);
  // Compressed and uncompressed size, equal because the data is stored as it is.
  put32(header, entry.size);
  put32(header, entry.size);
  put16(header, static_cast<std::uint16_t>(entry.name.size()));
  put16(header, 0);  // no extra field
  header += entry.name;
  m_->write(header);
  m_->write(data.data(), data.size());
  // Recorded after both writes succeeded, so the directory never lists an entry whose write threw.
  m_->entries.push_back(std::move(entry));
}

void ZipWriter::finish() {
  // A second call does nothing, so the directory cannot be written twice.
  if (m_->finished) return;
  const std::uint64_t directoryStart = m_->written;
  std::string directory;
  // Repeats the flags, stamp, checksum, sizes and name of the local headers; readers may compare
  // the two, so change both together.
  for (const auto& e : m_->entries) {
    put32(directory, 0x02014b50);
    put16(directory, kVersionMadeBy);
    put16(directory, kVersionNeeded);
    put16(directory, kUtf8NamesFlag);
    put16(directory, 0);
    put16(directory, e.stamp.time);
    put16(directory, e.stamp.date);
    put32(directory, e.crc);
    put32(directory, e.size);
    put32(directory, e.size);
    put16(directory, static_cast<std::uint16_t>(e.name.size()));
    put16(directory, 0);               // extra
    put16(directory, 0);               // comment
    put16(directory, 0);               // disk
    put16(directory, 0);               // internal attributes
    // The upper half of the external attributes holds the Unix mode, which readers interpret that
    // way because kVersionMadeBy names Unix.
    put32(directory, 0100644u << 16);  // a regular file, rw-r--r--
    put32(directory, e.offset);
    directory += e.name;
  }
  // The directory is built in memory and measured before any of it is written. Offset and size
  // both go into 32-bit fields below.
  if (directoryStart + directory.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("The ZIP archive would be larger than 4 GiB or hold too many files");
  }
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  // Entries on this disk and in total, the same for a single-part archive. With no entries the
  // archive is just this 22-byte record.
  put16(end, static_cast<std::uint16_t>(m_->entries.size()));
  put16(end, static_cast<std::uint16_t>(m_->entries.size()));
  put32(end, static_cast<std::uint32_t>(directory.size()));
  put32(end, static_cast<std::uint32_t>(directoryStart));
  put16(end, 0);  // no comment
  m_->write(directory);
  m_->write(end);
  m_->out->flush();
  m_->finished = true;
}

}  // namespace tarnwick::output
