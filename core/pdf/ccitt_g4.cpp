/*
 * Compresses 1-bit rows to CCITT Group 4 by letting libtiff write a TIFF with a single strip into
 * memory and then copying that strip's bytes out. The callbacks give libtiff a growing byte vector
 * in place of a file, with MemoryFile as the handle they share. Bad dimensions, too few rows or a
 * libtiff failure give nullopt.
 */
#include "core/pdf/ccitt_g4.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <tiffio.h>

namespace tarnwick::pdf {
namespace {

// A TIFF file in memory, for libtiff's client I/O.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
};

// Reads are clipped to what is left: at position 90 of 100 bytes, a request for 64 returns 10, and
// at the end 0.
tmsize_t readFile(thandle_t h, void* buffer, tmsize_t size) {
  auto& f = *static_cast<MemoryFile*>(h);
  const std::size_t n =
      std::min<std::size_t>(size, f.bytes.size() - std::min(f.position, f.bytes.size()));
  std::memcpy(buffer, f.bytes.data() + f.position, n);
  f.position += n;
  return tmsize_t(n);
}
tmsize_t writeFile(thandle_t h, void* buffer, tmsize_t size) {
  auto& f = *static_cast<MemoryFile*>(h);
  // Grows the file only when the write passes its end; a gap left by an earlier seek is filled
  // with zeros.
  if (f.position + size > f.bytes.size()) f.bytes.resize(f.position + size);
  std::memcpy(f.bytes.data() + f.position, buffer, size);
  f.position += size;
  return size;
}
toff_t seekFile(thandle_t h, toff_t offset, int whence) {
  auto& f = *static_cast<MemoryFile*>(h);
  const std::size_t base = whence == SEEK_CUR   ? f.position
                           : whence == SEEK_END ? f.bytes.size()
                                                : 0;
  // toff_t is unsigned, so a negative offset arrives wrapped around, and the wrapping addition
  // still lands right: 100 with -20 gives 80.
  f.position = base + offset;
  return f.position;
}
// Nothing to release: the MemoryFile belongs to encodeCcittG4.
int closeFile(thandle_t) { return 0; }
toff_t fileSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Returning 0 says that mapping is not available, so libtiff uses the read callback.
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeCcittG4(const std::vector<std::uint8_t>& rows,
                                                       int width, int height) {
  // Rounds up to whole bytes: a width of 10 takes 2 bytes a row.
  const std::size_t stride = (std::size_t(width) + 7) / 8;
  if (width <= 0 || height <= 0 || rows.size() < stride * height) return std::nullopt;
  // PDF's default has 0 for black; libtiff's white-is-zero has 1 for black.
  std::vector<std::uint8_t> inverted(rows.begin(), rows.begin() + stride * height);
  // This flips the padding bits as well, which does no harm because only `width` pixels of a row
  // are encoded.
  for (auto& b : inverted) b = static_cast<std::uint8_t>(~b);
  // Must be declared before the TIFF handle: closing the handle can still write through the
  // callbacks, so the file has to be destroyed after it.
  MemoryFile file;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  // Returning 1 marks the message as handled, which keeps libtiff's global handler from printing
  // it.
  TIFFOpenOptionsSetErrorHandlerExtR(
      options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(
      options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("g4", "w", &file, readFile, writeFile,
                                                           seekFile, closeFile, fileSize,
                                                           mapNothing, unmapNothing, options));
  // Freed before the null check so that both outcomes release it.
  TIFFOpenOptionsFree(options);
  if (!tiff) return std::nullopt;
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  // All rows in one strip, so that strip 0 is the whole image as one G4 stream.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(height));
  if (TIFFWriteEncodedStrip(t, 0, inverted.data(), tmsize_t(inverted.size())) < 0)
    return std::nullopt;
  // The one strip is the G4 data: libtiff knows where it put it.
  std::uint64_t* offsets = nullptr;
  // Both arrays belong to libtiff and are read while the handle is open.
  std::uint64_t* counts = nullptr;
  if (!TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) ||
      !TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets || !counts)
    return std::nullopt;
  const std::uint64_t offset = offsets[0], count = counts[0];
  if (offset + count > file.bytes.size()) return std::nullopt;
  return std::vector<std::uint8_t>(file.bytes.begin() + offset,
                                   file.bytes.begin() + offset + count);
}

}  // namespace tarnwick::pdf
