/*
 * Writes a JPEG into memory with libjpeg, taking the sampling, density, profiles and comment from
 * an engine image. writeJpeg serves an image held by the engine: it gives writeJpegRows a source
 * that exports bands of its pixels. writeJpegRows sets up the compressor, writes the metadata
 * ahead of the first scanline, then asks the source for one band after another. A libjpeg error or
 * a failing source jumps back to the setjmp and comes out as nullopt.
 */
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "core/image/jpeg_compressor.h"
#include "core/image/jpeg_output.h"

#include <jpeglib.h>

namespace tarnwick::image::detail {
namespace {

constexpr int kBandRows = 16;  // one MCU row at 2x2 sampling
// A marker's 16-bit length counts its own two bytes, which leaves 65535 - 2 for data.
constexpr unsigned kMaxMarkerData = 65533;

// Horizontal and vertical factors of Y, Cb and Cr; all ones means chroma at full size.
struct Sampling {
  int h[3] = {1, 1, 1};
  int v[3] = {1, 1, 1};
};

// The engine's rule: the sampling the source JPEG had ("2x1,1x1,1x1"), else none from quality
// 90 and 2x2 below.
Sampling samplingFor(const MagickCore::Image* image, int quality) {
  Sampling s;
  const char* kept = MagickCore::GetImageProperty(image, "jpeg:sampling-factor");
  if (kept) {
    Sampling parsed;
    // "2x2,1x1,1x1" reads six numbers. "2x2" reads two and leaves chroma at 1x1, while "2x2,1"
    // reads three, an incomplete pair, and is refused.
    int n = std::sscanf(kept, "%dx%d,%dx%d,%dx%d", &parsed.h[0], &parsed.v[0], &parsed.h[1],
                        &parsed.v[1], &parsed.h[2], &parsed.v[2]);
    bool valid = n >= 2 && n % 2 == 0;
    // libjpeg accepts factors from 1 to 4 only.
    for (int i = 0; valid && i < 3; ++i) {
      valid = parsed.h[i] >= 1 && parsed.h[i] <= 4 && parsed.v[i] >= 1 && parsed.v[i] <= 4;
    }
    if (valid) return parsed;
  }
  // Only luma is raised, which halves chroma both ways: quality 89 gets 2x2, quality 90 stays at
  // 1x1.
  if (quality < 90) s.h[0] = s.v[0] = 2;
  return s;
}

// Data longer than one marker is split across several, as the engine does for ICC and
// comments; EXIF and XMP readers expect a single marker, so those are cut to one.
void writeMarker(j_compress_ptr c, int marker, const unsigned char* prefix, unsigned prefixLength,
                 const unsigned char* data, std::size_t length) {
  // The prefix shares the marker with the data: after the 6 bytes of an EXIF prefix 65527 are
  // left, and data beyond that is dropped.
  const unsigned room = kMaxMarkerData - prefixLength;
  const unsigned take = unsigned(length < room ? length : room);
  jpeg_write_m_header(c, marker, prefixLength + take);
  for (unsigned i = 0; i < prefixLength; ++i) jpeg_write_m_byte(c, prefix[i]);
  for (unsigned i = 0; i < take; ++i) jpeg_write_m_byte(c, data[i]);
}

// Most significant byte first, as Photoshop resources store lengths: 258 becomes 0, 0, 1, 2.
void writeBig(std::uint32_t value, unsigned char* to) {
  to[0] = static_cast<unsigned char>(value >> 24);
  to[1] = static_cast<unsigned char>(value >> 16);
  to[2] = static_cast<unsigned char>(value >> 8);
  to[3] = static_cast<unsigned char>(value);
}

// The image's profiles and comment, as the engine's writer lays them out.
void writeMetadata(j_compress_ptr c, MagickCore::Image* image) {
  // The image itself holds the iterator's position, so an earlier walk could otherwise leave this
  // one starting midway.
  MagickCore::ResetImageProfileIterator(image);
  // 8BIM and IPTC profiles both end up in a Photoshop APP13 marker; only the first one written
  // counts.
  bool iptcDone = false;
  for (const char* name = MagickCore::GetNextImageProfile(image); name;
       name = MagickCore::GetNextImageProfile(image)) {
    const MagickCore::StringInfo* profile = MagickCore::GetImageProfile(image, name);
    if (!profile) continue;
    const unsigned char* data = MagickCore::GetStringInfoDatum(profile);
    const std::size_t length = MagickCore::GetStringInfoLength(profile);
    if (!data || length == 0) continue;
    if (MagickCore::LocaleCompare(name, "EXIF") == 0) {
      // Read from a JPEG it starts with its marker's "Exif\0\0"; from other formats, bare.
      static constexpr unsigned char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
      const bool headed = length >= 6 && std::memcmp(data, kExif, 6) == 0;
      writeMarker(c, JPEG_APP0 + 1, headed ? nullptr : kExif, headed ? 0 : 6, data, length);
    } else if (MagickCore::LocaleCompare(name, "ICC") == 0) {
      jpeg_write_icc_profile(c, data, unsigned(length));
    } else if (MagickCore::LocaleCompare(name, "XMP") == 0) {
      static constexpr unsigned char kXmp[] = "http://ns.adobe.com/xap/1.0/";
      // sizeof takes in the closing zero byte, which is part of the XMP prefix; the Photoshop
      // prefix below relies on the same.
      writeMarker(c, JPEG_APP0 + 1, kXmp, sizeof kXmp, data, length);
    } else if (!iptcDone && MagickCore::LocaleCompare(name, "8BIM") == 0) {
      static constexpr unsigned char kPhotoshop[] = "Photoshop 3.0";
      writeMarker(c, JPEG_APP0 + 13, kPhotoshop, sizeof kPhotoshop, data, length);
      iptcDone = true;
    } else if (!iptcDone && MagickCore::LocaleCompare(name, "IPTC") == 0 && length < 65000) {
      // Bare IPTC goes into a Photoshop resource of its own (ID 0x0404), padded to even.
      unsigned char header[14 + 12] = "Photoshop 3.0";
      // The 14-byte prefix is followed by the signature, the ID and an empty name, 8 bytes in all,
      // so the length goes at 22 and fills the header's 26 bytes.
      std::memcpy(header + 14, "8BIM\x04\x04\0\0", 8);
      writeBig(std::uint32_t(length), header + 22);
      // The length field keeps the true size: 101 bytes are stored as 102 with 101 recorded. The
      // limit of 65000 above keeps header, data and padding within one marker.
      const std::size_t padded = length + (length & 1);
      jpeg_write_m_header(c, JPEG_APP0 + 13, unsigned(sizeof header + padded));
      for (unsigned char b : header) jpeg_write_m_byte(c, b);
      for (std::size_t i = 0; i < padded; ++i) jpeg_write_m_byte(c, i < length ? data[i] : 0);
      iptcDone = true;
    }
  }
  if (const char* comment = MagickCore::GetImageProperty(image, "comment")) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(comment);
    // A comment of 70000 bytes becomes markers of 65533 and 4467; an empty one writes none.
    for (std::size_t left = std::strlen(comment); left > 0;) {
      const unsigned take = unsigned(left < kMaxMarkerData ? left : kMaxMarkerData);
      jpeg_write_marker(c, JPEG_COM, bytes, take);
      bytes += take;
      left -= take;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> writeJpegRows(MagickCore::Image* metadata, int width,
                                                       int height, bool gray, int quality,
                                                       const JpegBandSource& source) {
  // Tested before anything is touched, so a refused size leaves `metadata` unchanged.
  if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
    return std::nullopt;
  }
  const std::size_t w = std::size_t(width);
  // The EXIF orientation and resolution follow the pixels (after a turn upright: 1), as the
  // engine's own write makes them.
  MagickCore::SyncImageProfiles(metadata);
  const Sampling sampling = samplingFor(metadata, quality);
  const int channels = gray ? 1 : 3;

  // Everything with a destructor is made before setjmp, so that a longjmp skips none.
  std::vector<unsigned char> band(w * std::size_t(channels) * kBandRows);
  std::vector<JSAMPROW> rows(kBandRows);
  // The source must fill the band without padding, each row w * channels bytes after the last. The
  // pointers hold only while `band` is not resized.
  for (int i = 0; i < kBandRows; ++i) rows[i] = band.data() + std::size_t(i) * w * channels;
  JpegCompressor jpeg;
  // Returns 0 at first and 1 after a longjmp. The return then runs the destructors of the objects
  // above, which free the partly written file.
  if (setjmp(jpeg.errors.jump)) return std::nullopt;
  jpeg.writeToMemory();
  jpeg_compress_struct& cinfo = jpeg.cinfo;
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = channels;
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // Needs the input colour space set above and resets the other settings, so quality, sampling and
  // density must come after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Huffman tables are built for this image, which gives a smaller file for an extra pass over its
  // data.
  cinfo.optimize_coding = TRUE;
  for (int i = 0; i < channels; ++i) {
    cinfo.comp_info[i].h_samp_factor = gray ? 1 : sampling.h[i];
    cinfo.comp_info[i].v_samp_factor = gray ? 1 : sampling.v[i];
  }
  const bool perInch = metadata->units == MagickCore::PixelsPerInchResolution;
  const bool perCm = metadata->units == MagickCore::PixelsPerCentimeterResolution;
  // JFIF keeps densities in 16 bits. Values outside that range, or without a unit, leave libjpeg's
  // defaults; 299.7 per inch is written as 300.
  if ((perInch || perCm) && metadata->x_resolution >= 1 && metadata->y_resolution >= 1 &&
      metadata->x_resolution <= 65535 && metadata->y_resolution <= 65535) {
    cinfo.density_unit = perInch ? 1 : 2;
    cinfo.X_density = UINT16(metadata->x_resolution + 0.5);
    cinfo.Y_density = UINT16(metadata->y_resolution + 0.5);
  }
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg takes extra markers only between the start of compression and the first scanline.
  writeMetadata(&cinfo, metadata);
  while (cinfo.next_scanline < cinfo.image_height) {
    const JDIMENSION y = cinfo.next_scanline;
    // The last band may be short: 50 rows come as 16, 16, 16 and 2.
    const JDIMENSION count = std::min<JDIMENSION>(kBandRows, cinfo.image_height - y);
    // The source has already returned, so the jump skips no destructor of its own.
    if (!source(int(y), int(count), band.data())) std::longjmp(jpeg.errors.jump, 1);
    jpeg_write_scanlines(&cinfo, rows.data(), count);
  }
  // Flushes the remaining data and sets the final buffer and size, so bytes() must not be called
  // earlier.
  jpeg_finish_compress(&cinfo);
  return jpeg.bytes();
}

std::optional<std::vector<std::uint8_t>> writeJpeg(Magick::Image& image, int quality) {
  const Magick::ColorspaceType space = image.colorSpace();
  const bool gray = space == Magick::GRAYColorspace;
  // No conversion is made here: nullopt leaves other colour spaces, such as CMYK, to the caller.
  if (!gray && space != Magick::sRGBColorspace && space != Magick::RGBColorspace) {
    return std::nullopt;
  }
  // Copies of a Magick::Image share their data, and writeJpegRows updates the profiles in place.
  // This gives the image data of its own, and the pointer is taken afterwards because the call may
  // replace it.
  image.modifyImage();
  MagickCore::Image* core = image.image();
  const std::size_t w = image.columns();
  MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
  const auto band = [&](int y, int count, std::uint8_t* out) {
    // "I" gives one byte a pixel and "RGB" three, matching the channel count in writeJpegRows.
    // Failure is told by the result alone; `exception` is not read.
    return MagickCore::ExportImagePixels(core, 0, y, w, std::size_t(count), gray ? "I" : "RGB",
                                         MagickCore::CharPixel, out, exception) != 0;
  };
  auto out = writeJpegRows(core, int(w), int(image.rows()), gray, quality, band);
  MagickCore::DestroyExceptionInfo(exception);
  return out;
}

}  // namespace tarnwick::image::detail
