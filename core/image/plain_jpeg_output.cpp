#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/image/encoder_quality.h"
#include "core/image/exif_orient_pixels.h"
#include "core/image/formats.h"
#include "core/image/heif_encode.h"
#include "core/image/jpeg_compressor.h"
#include "core/image/jpeg_decompressor.h"
#include "core/image/jpeg_output.h"
#include "core/image/magick_io.h"
#include "core/image/plain_jpeg_output.h"
#include "core/image/png_output.h"
#include "core/image/scaled_decode.h"

#include <webp/encode.h>
#include <webp/mux.h>

namespace tarnwick::image::detail {
namespace {

constexpr int kBandRows = 16;

enum class Rows { AsStored, Rgb, YCbCrWhereStored };

// A progressive file of thousands of tiny scans costs a full pass over the coefficients for
// each: past this many the file goes the engine's way instead.
constexpr int kMaxScans = 1000;

void countScans(j_common_ptr c) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (d->input_scan_number > kMaxScans) {
    std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1);
  }
}

// Reads the header with the markers an output keeps, and starts decoding to 8-bit rows: grey
// or RGB as stored, RGB, or YCbCr for a YCbCr file (else RGB); false for anything the
// engine should read.
bool startDecode(JpegDecompressor& d, ImageBytes bytes, Rows rows) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_decompress_struct& c = d.cinfo;
  static thread_local jpeg_progress_mgr guard{};
  guard.progress_monitor = countScans;
  c.progress = &guard;
  jpeg_mem_src(&c, bytes.data(), static_cast<unsigned long>(bytes.size()));
  for (int marker : {JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 13, int(JPEG_COM)}) {
    jpeg_save_markers(&c, marker, 0xFFFF);
  }
  if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK || d.errors.warned) return false;
  if (c.jpeg_color_space == JCS_GRAYSCALE && c.num_components == 1) {
    c.out_color_space = rows == Rows::AsStored ? JCS_GRAYSCALE : JCS_RGB;
  } else if (c.jpeg_color_space == JCS_YCbCr && c.num_components == 3 &&
             rows == Rows::YCbCrWhereStored) {
    c.out_color_space = JCS_YCbCr;
  } else if ((c.jpeg_color_space == JCS_YCbCr || c.jpeg_color_space == JCS_RGB) &&
             c.num_components == 3) {
    c.out_color_space = JCS_RGB;
  } else {
    return false;
  }
  jpeg_start_decompress(&c);
  return !d.errors.warned;
}

// Decodes every row into rows `stride` bytes apart; false on an error or a warning.
bool decodeInto(JpegDecompressor& d, std::uint8_t* plane, std::size_t stride) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_decompress_struct& c = d.cinfo;
  JSAMPROW rows[kBandRows];
  while (c.output_scanline < c.output_height) {
    const JDIMENSION y = c.output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kBandRows, c.output_height - y);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = plane + (y + i) * stride;
    jpeg_read_scanlines(&c, rows, count);
  }
  jpeg_finish_decompress(&c);
  return !d.errors.warned;
}

// YCbCr rows into a Y plane and Cb and Cr planes of half the width and height, two rows at
// a time through `pair` (two rows of interleaved samples); false on an error or a warning.
// Each chroma sample is the (smoothly upsampled) one of the pair's top left pixel: what the
// libheif tools do with a JPEG, so that at equal settings the file is theirs byte for byte.
bool decodeIntoPlanes(JpegDecompressor& d, std::uint8_t* const planes[3], const int strides[3],
                      std::uint8_t* pair) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_decompress_struct& c = d.cinfo;
  const std::size_t w = c.output_width, rowBytes = w * 3;
  JSAMPROW rows[2] = {pair, pair + rowBytes};
  while (c.output_scanline < c.output_height) {
    const JDIMENSION y = c.output_scanline;
    JDIMENSION got = jpeg_read_scanlines(&c, rows, 1);
    if (got == 1 && c.output_scanline < c.output_height)
      got += jpeg_read_scanlines(&c, rows + 1, 1);
    if (got == 0) return false;
    if (got == 1) std::copy(rows[0], rows[0] + rowBytes, rows[1]);  // last row of an odd height
    for (JDIMENSION r = 0; r < got; ++r) {
      std::uint8_t* luma = planes[0] + std::size_t(y + r) * std::size_t(strides[0]);
      for (std::size_t x = 0; x < w; ++x) luma[x] = rows[r][3 * x];
    }
    std::uint8_t* cb = planes[1] + std::size_t(y / 2) * std::size_t(strides[1]);
    std::uint8_t* cr = planes[2] + std::size_t(y / 2) * std::size_t(strides[2]);
    for (std::size_t x = 0; x < w; x += 2) {
      for (int k = 1; k <= 2; ++k) {
        (k == 1 ? cb : cr)[x / 2] = rows[0][3 * x + k];
      }
    }
  }
  jpeg_finish_decompress(&c);
  return !d.errors.warned;
}

// Rows from the decoder straight into the encoder, a band at a time, with the source's
// sampling, density and (unless stripped) markers. The compressor shares the decompressor's
// error handler. false on any error or warning.
bool recode(JpegDecompressor& d, JpegCompressor& compressor, std::uint8_t* band, int quality,
            bool keepMarkers) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_decompress_struct& c = d.cinfo;
  jpeg_compress_struct& e = compressor.cinfo;
  e.err = &d.errors.base;
  compressor.writeToMemory();
  e.image_width = c.output_width;
  e.image_height = c.output_height;
  e.input_components = c.output_components;
  e.in_color_space = c.out_color_space;
  jpeg_set_defaults(&e);
  jpeg_set_quality(&e, quality, TRUE);
  e.optimize_coding = TRUE;
  if (e.num_components == c.num_components) {
    for (int i = 0; i < c.num_components; ++i) {
      e.comp_info[i].h_samp_factor = c.comp_info[i].h_samp_factor;
      e.comp_info[i].v_samp_factor = c.comp_info[i].v_samp_factor;
    }
  }
  if (c.saw_JFIF_marker) {
    e.density_unit = c.density_unit;
    e.X_density = c.X_density;
    e.Y_density = c.Y_density;
  }
  jpeg_start_compress(&e, TRUE);
  if (keepMarkers) {
    for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next) {
      jpeg_write_marker(&e, m->marker, m->data, m->data_length);
    }
  }
  const std::size_t stride = std::size_t(c.output_width) * std::size_t(c.output_components);
  JSAMPROW rows[kBandRows];
  for (int i = 0; i < kBandRows; ++i) rows[i] = band + std::size_t(i) * stride;
  while (c.output_scanline < c.output_height) {
    const JDIMENSION read = jpeg_read_scanlines(&c, rows, kBandRows);
    if (read == 0) return false;
    jpeg_write_scanlines(&e, rows, read);
  }
  jpeg_finish_decompress(&c);
  jpeg_finish_compress(&e);
  return !d.errors.warned;
}

// The EXIF orientation, 1 to 8 (the engine's names follow its numbers); 1 when unknown.
int orientationOf(const Magick::Image& header) {
  const int o = int(header.orientation());
  return o >= 1 && o <= 8 ? o : 1;
}

// The whole image as 8-bit rows, `channels` samples a pixel (1 for a grey file kept grey).
struct DecodedRows {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> samples;
};

// The stored pixels as displayed for an EXIF orientation (2 to 8).
DecodedRows oriented(const DecodedRows& in, int orientation) {
  const bool swaps = orientation >= 5;
  DecodedRows out{swaps ? in.height : in.width, swaps ? in.width : in.height, in.channels, {}};
  const std::size_t c = std::size_t(in.channels);
  out.samples.resize(in.samples.size());
  orientPixels({in.samples.data(), std::size_t(in.width) * c, in.width, in.height, c}, orientation,
               out.samples.data(), std::size_t(out.width) * c);
  return out;
}

std::optional<DecodedRows> decodeWhole(ImageBytes input, Rows rows, int orientation) {
  JpegDecompressor d;
  if (!startDecode(d, input, rows)) return std::nullopt;
  DecodedRows out{
      int(d.cinfo.output_width), int(d.cinfo.output_height), d.cinfo.output_components, {}};
  const std::size_t stride = std::size_t(out.width) * std::size_t(out.channels);
  out.samples.resize(stride * std::size_t(out.height));
  if (!decodeInto(d, out.samples.data(), stride)) return std::nullopt;
  if (orientation != 1) return oriented(out, orientation);
  return out;
}

// What the engine's PNG writer would write around the pixels comes from a one-pixel image
// carrying the header's profiles, properties (comment, EXIF tags) and resolution.
Magick::Image metadataImage(const Magick::Image& header, bool strip) {
  static constexpr std::uint8_t kWhite[3] = {255, 255, 255};
  Magick::Image one;
  one.read(1, 1, "RGB", Magick::CharPixel, kWhite);
  if (strip) return one;
  MagickCore::Image* core = one.image();
  MagickCore::CloneImageProperties(core, header.constImage());
  MagickCore::CloneImageProfiles(core, header.constImage());
  core->x_resolution = header.constImage()->x_resolution;
  core->y_resolution = header.constImage()->y_resolution;
  core->units = header.constImage()->units;
  // The pixels are upright: the EXIF says so, as the engine's turn makes it.
  core->orientation = MagickCore::TopLeftOrientation;
  MagickCore::SyncImageProfiles(core);
  return one;
}

std::optional<std::vector<std::uint8_t>> asPng(ImageBytes input, const Magick::Image& header,
                                               int quality, bool strip) {
  std::optional<DecodedRows> decoded = decodeWhole(input, Rows::AsStored, orientationOf(header));
  if (!decoded) return std::nullopt;
  png::RgbaRows rows;
  rows.width = decoded->width;
  rows.height = decoded->height;
  rows.mayHaveAlpha = false;
  rows.row = [&px = *decoded](int y, void* out) {
    const std::size_t w = std::size_t(px.width);
    const std::uint8_t* in = px.samples.data() + std::size_t(y) * w * std::size_t(px.channels);
    auto* rgba = static_cast<std::uint8_t*>(out);
    for (std::size_t x = 0; x < w; ++x, rgba += 4) {
      const std::uint8_t* p = in + x * std::size_t(px.channels);
      rgba[0] = p[0];
      rgba[1] = px.channels == 3 ? p[1] : p[0];
      rgba[2] = px.channels == 3 ? p[2] : p[0];
      rgba[3] = 255;
    }
  };
  return writePngRows(rows, metadataImage(header, strip), quality);
}

struct MuxFree {
  void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

// libwebp's lossy encoder at its defaults and the quality, as the engine's writer and cwebp
// use it; the ICC, EXIF and XMP markers go into the container as the engine's writer puts
// them.
std::optional<std::vector<std::uint8_t>> asWebp(ImageBytes input, const Magick::Image& header,
                                                int quality, bool strip) {
  if (quality >= 100) return std::nullopt;  // lossless: the engine's settings for it
  std::optional<DecodedRows> decoded = decodeWhole(input, Rows::Rgb, orientationOf(header));
  if (!decoded || decoded->width > WEBP_MAX_DIMENSION || decoded->height > WEBP_MAX_DIMENSION)
    return std::nullopt;
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return std::nullopt;
  config.quality = float(quality);
  picture.width = decoded->width;
  picture.height = decoded->height;
  picture.use_argb = 0;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  bool ok = WebPPictureImportRGB(&picture, decoded->samples.data(), decoded->width * 3) != 0;
  decoded.reset();  // the encoder works on its own YUV planes
  ok = ok && WebPEncode(&config, &picture) != 0;
  WebPPictureFree(&picture);
  std::vector<std::uint8_t> bitstream(writer.mem, writer.mem + (ok ? writer.size : 0));
  WebPMemoryWriterClear(&writer);
  if (!ok) return std::nullopt;
  if (strip) return bitstream;
  const Magick::Image metadata = metadataImage(header, false);
  const MagickCore::Image* core = metadata.constImage();
  std::unique_ptr<WebPMux, MuxFree> mux(WebPMuxNew());
  if (!mux) return std::nullopt;
  const WebPData image{bitstream.data(), bitstream.size()};
  if (WebPMuxSetImage(mux.get(), &image, 0) != WEBP_MUX_OK) return std::nullopt;
  bool extended = false;
  for (const auto& [profile, chunk] :
       {std::pair{"ICC", "ICCP"}, std::pair{"EXIF", "EXIF"}, std::pair{"XMP", "XMP "}}) {
    const MagickCore::StringInfo* data = MagickCore::GetImageProfile(core, profile);
    if (!data || MagickCore::GetStringInfoLength(data) == 0) continue;
    const WebPData bytes{MagickCore::GetStringInfoDatum(data),
                         MagickCore::GetStringInfoLength(data)};
    if (WebPMuxSetChunk(mux.get(), chunk, &bytes, 1) != WEBP_MUX_OK) return std::nullopt;
    extended = true;
  }
  if (!extended) return bitstream;
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) return std::nullopt;
  std::vector<std::uint8_t> out(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return out;
}

std::optional<std::vector<std::uint8_t>> asJpeg(ImageBytes input, int quality, bool keepMarkers) {
  JpegDecompressor d;
  if (!startDecode(d, input, Rows::AsStored)) return std::nullopt;
  std::vector<std::uint8_t> band(std::size_t(d.cinfo.output_width) *
                                 std::size_t(d.cinfo.output_components) * kBandRows);
  JpegCompressor compressor;
  if (!recode(d, compressor, band.data(), quality, keepMarkers) || compressor.size == 0)
    return std::nullopt;
  return compressor.bytes();
}

// A turned JPEG to JPEG: the whole image decoded and turned, written with the engine's
// markers for it (EXIF upright) and the source's sampling.
std::optional<std::vector<std::uint8_t>> asTurnedJpeg(ImageBytes input, const Magick::Image& header,
                                                      int quality, bool strip) {
  std::optional<DecodedRows> decoded = decodeWhole(input, Rows::AsStored, orientationOf(header));
  if (!decoded) return std::nullopt;
  Magick::Image metadata = metadataImage(header, strip);
  if (strip) {
    // Only what the file is made of, as the engine's stripped read keeps it.
    if (const char* kept =
            MagickCore::GetImageProperty(header.constImage(), "jpeg:sampling-factor")) {
      MagickCore::SetImageProperty(metadata.image(), "jpeg:sampling-factor", kept);
    }
  }
  const std::size_t row = std::size_t(decoded->width) * std::size_t(decoded->channels);
  const auto band = [&](int y, int count, std::uint8_t* out) {
    std::copy_n(decoded->samples.data() + std::size_t(y) * row, std::size_t(count) * row, out);
    return true;
  };
  return writeJpegRows(metadata.image(), decoded->width, decoded->height, decoded->channels == 1,
                       quality, band);
}

// A turned JPEG: the whole image decoded, turned, and handed over as RGB.
std::optional<std::vector<std::uint8_t>> asTurnedHeif(ImageBytes input, const Magick::Image& header,
                                                      std::string_view magickFormat, int quality,
                                                      bool keepProfile) {
  std::optional<DecodedRows> decoded = decodeWhole(input, Rows::Rgb, orientationOf(header));
  if (!decoded) return std::nullopt;
  const MagickCore::StringInfo* profile =
      keepProfile ? MagickCore::GetImageProfile(header.constImage(), "icc") : nullptr;
  const std::span<const std::uint8_t> icc =
      profile ? std::span<const std::uint8_t>(MagickCore::GetStringInfoDatum(profile),
                                              MagickCore::GetStringInfoLength(profile))
              : std::span<const std::uint8_t>();
  const auto fill = [&](std::uint8_t* const planes[3], const int strides[3]) {
    const std::size_t row = std::size_t(decoded->width) * 3;
    for (int y = 0; y < decoded->height; ++y) {
      std::copy_n(decoded->samples.data() + std::size_t(y) * row, row,
                  planes[0] + std::size_t(y) * std::size_t(strides[0]));
    }
    decoded->samples = {};  // libheif's plane holds them now
    return true;
  };
  return encodeHeifPixels(decoded->width, decoded->height, HeifLayout::Rgb, fill, icc, magickFormat,
                          encoderQuality(magickFormat, quality));
}

std::optional<std::vector<std::uint8_t>> asHeif(ImageBytes input, std::string_view magickFormat,
                                                int quality, bool keepProfile) {
  JpegDecompressor d;
  if (!startDecode(d, input, Rows::YCbCrWhereStored)) return std::nullopt;
  const bool planar = d.cinfo.out_color_space == JCS_YCbCr;
  std::vector<std::uint8_t> pair(planar ? std::size_t(d.cinfo.output_width) * 6 : 0);
  std::vector<std::uint8_t> icc;
  if (keepProfile) {
    JOCTET* profile = nullptr;
    unsigned length = 0;
    if (jpeg_read_icc_profile(&d.cinfo, &profile, &length) && profile) {
      icc.assign(profile, profile + length);
    }
    std::free(profile);
  }
  bool decoded = false;
  const auto fill = [&](std::uint8_t* const planes[3], const int strides[3]) {
    decoded = planar ? decodeIntoPlanes(d, planes, strides, pair.data())
                     : decodeInto(d, planes[0], std::size_t(strides[0]));
    return decoded;
  };
  try {
    return encodeHeifPixels(int(d.cinfo.output_width), int(d.cinfo.output_height),
                            planar ? HeifLayout::YCbCr420 : HeifLayout::Rgb, fill, icc,
                            magickFormat, encoderQuality(magickFormat, quality));
  } catch (const ImageError&) {
    // A file that decodes with a warning goes the engine's way, which has its own answer.
    if (!decoded) return std::nullopt;
    throw;
  }
}

}  // namespace

std::optional<EncodedBlob> encodePlainJpeg(ImageBytes input, std::string_view formatValue,
                                           int quality, bool stripMetadata) {
  const auto magick = magickFormatName(formatValue);
  const auto mediaType = outputMediaType(formatValue);
  if (!magick || !mediaType || !isJpeg(input)) return std::nullopt;
  const std::string_view name = *magick;
  if (name != "JPEG" && name != "PNG" && name != "WEBP" && !isHeifFormat(name)) {
    return std::nullopt;
  }
  // The engine's ping of the header: the limits are checked as on its path.
  const Magick::Image header = pingImage(input.first(jpegHeaderLength(input)));
  const bool upright = orientationOf(header) == 1;
  std::optional<std::vector<std::uint8_t>> bytes;
  if (name == "JPEG") {
    bytes = upright ? asJpeg(input, encoderQuality(name, quality), !stripMetadata)
                    : asTurnedJpeg(input, header, encoderQuality(name, quality), stripMetadata);
  } else if (name == "PNG") {
    bytes = asPng(input, header, quality, stripMetadata);
  } else if (name == "WEBP") {
    bytes = asWebp(input, header, encoderQuality(name, quality), stripMetadata);
  } else if (upright) {
    bytes = asHeif(input, name, quality, !stripMetadata);
  } else {
    bytes = asTurnedHeif(input, header, name, quality, !stripMetadata);
  }
  if (!bytes) return std::nullopt;
  return EncodedBlob{std::move(*bytes), std::string(*mediaType)};
}

}  // namespace tarnwick::image::detail
