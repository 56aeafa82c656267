/*
 * Encodes a surface as a TIFF file held wholly in memory. encodeTiff opens a libtiff handle on a
 * MemoryFile, sets the tags, writes the rows from top to bottom, then writes the directory and
 * closes the handle. The callbacks turn libtiff's writes and seeks into changes of the buffer and
 * its position. The tags have to be set before the first row, and the buffer is complete only
 * after the close. A failed open or write, or a file too large for plain TIFF, gives nullopt.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include <tiffio.h>

#include "core/raster/encoders.h"

namespace tarnwick::raster::detail {
namespace {

// libtiff writes through these callbacks into a growing buffer.
struct MemoryFile {
  Bytes data;
  // Kept apart from the size because libtiff seeks back to fill in offsets it learns late.
  std::size_t position = 0;
};

tsize_t readNothing(thandle_t, tdata_t, tsize_t) { return 0; }

tsize_t writeMemory(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  const std::size_t end = file->position + std::size_t(size);
  // The buffer only grows: 4 bytes written at position 4 of a 100-byte file leave it at 100. After
  // a seek past the end, resize fills the gap with zeros.
  if (end > file->data.size()) file->data.resize(end);
  std::memcpy(file->data.data() + file->position, buffer, std::size_t(size));
  file->position = end;
  return size;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  std::size_t base = whence == SEEK_CUR   ? file->position
                     : whence == SEEK_END ? file->data.size()
                                          : 0;
  // A negative offset arrives as a huge unsigned number, and the addition wraps to the right
  // place: from 100, a step of -8 gives 92.
  file->position = base + std::size_t(offset);
  return file->position;
}

int closeMemory(thandle_t) { return 0; }
toff_t sizeMemory(thandle_t handle) { return static_cast<MemoryFile*>(handle)->data.size(); }
// Returning 0 tells libtiff that the file cannot be mapped, so it keeps to the other callbacks.
int mapNothing(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapNothing(thandle_t, tdata_t, toff_t) {}

void quiet(const char*, const char*, va_list) {}

}  // namespace

// Deflate at level 1 with the horizontal predictor: small and fast, read by every TIFF reader.
std::optional<Bytes> encodeTiff(const Surface& surface) {
  const int w = surface.width();
  const int h = surface.height();
  const bool opaque = isOpaque(surface);
  const int channels = opaque ? 3 : 4;
  // libtiff keeps these handlers for the whole process. Failures are seen here through return
  // values instead.
  TIFFSetWarningHandler(quiet);
  TIFFSetErrorHandler(quiet);
  MemoryFile file;
  // "w8" would pick BigTIFF; plain TIFF is enough below 4 GiB and more widely read.
  TIFF* tiff = TIFFClientOpen("memory", "w", &file, readNothing, writeMemory, seekMemory,
                              closeMemory, sizeMemory, mapNothing, unmapNothing);
  if (!tiff) return std::nullopt;
  // Aims at 256 KiB of raw pixels per strip: 1000 opaque pixels a row give 262144 / 3000 = 87
  // rows. A row longer than that would give 0, hence the minimum of 1.
  const std::uint32_t rowsPerStrip =
      std::max<std::uint32_t>(1, std::uint32_t(256 * 1024 / (std::size_t(w) * channels)));
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(h));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
  TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  if (!opaque) {
    // Declares the fourth sample as straight alpha, matching the unpremultiplied rows written
    // below.
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  cairo_surface_t* s = surface.cairoSurface();
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::vector<std::uint8_t> row(std::size_t(w) * channels);
  bool ok = true;
  for (int y = 0; y < h && ok; ++y) {
    unpremultiplyRow(reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride), w,
                     !opaque, row.data());
    ok = TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) == 1;
  }
  ok = ok && TIFFWriteDirectory(tiff);
  // Also runs after a failed write, since it frees the handle. It may still call the callbacks, so
  // file must be alive here.
  TIFFClose(tiff);
  if (!ok || file.data.size() > 0xffffffffu) return std::nullopt;
  // A member is not moved implicitly on return; without std::move the whole file would be copied.
  return std::move(file.data);
}

}  // namespace tarnwick::raster::detail
