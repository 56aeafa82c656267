#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/image/encoder_quality.h"
#include "core/image/formats.h"
#include "core/image/heif_encode.h"
#include "core/image/jpeg_decompressor.h"
#include "core/image/magick_io.h"
#include "core/image/plain_jpeg_output.h"
#include "core/image/scaled_decode.h"

namespace tarnwick::image::detail {
namespace {

constexpr int kBandRows = 16;

struct FreeBuffer {
  void operator()(unsigned char* p) const { std::free(p); }
};

enum class Rows { AsStored, Rgb, YCbCrWhereStored };

// Reads the header with the markers an output keeps, and starts decoding to 8-bit rows: grey
// or RGB as stored, RGB, or YCbCr for a YCbCr file (else RGB); false for anything the
// engine should read.
bool startDecode(JpegDecompressor& d, ImageBytes bytes, Rows rows) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_decompress_struct& c = d.cinfo;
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
    // Chroma repeated rather than interpolated: halving it again gives back the stored
    // samples of a 4:2:0 file.
    c.do_fancy_upsampling = FALSE;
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

// YCbCr rows into a Y plane and Cb and Cr planes of half the width and height (each chroma
// sample the mean of its two by two), two rows at a time through `pair` (two rows of
// interleaved samples); false on an error or a warning.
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
      const std::size_t right = x + 1 < w ? x + 1 : x;
      for (int k = 1; k <= 2; ++k) {
        const int sum = rows[0][3 * x + k] + rows[0][3 * right + k] + rows[1][3 * x + k] +
                        rows[1][3 * right + k];
        (k == 1 ? cb : cr)[x / 2] = std::uint8_t((sum + 2) >> 2);
      }
    }
  }
  jpeg_finish_decompress(&c);
  return !d.errors.warned;
}

// Rows from the decoder straight into the encoder, a band at a time, with the source's
// sampling, density and (unless stripped) markers. The compressor shares the decompressor's
// error handler. false on any error or warning.
bool recode(JpegDecompressor& d, jpeg_compress_struct& e, std::uint8_t* band, int quality,
            bool keepMarkers, unsigned char** buffer, unsigned long* size) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_decompress_struct& c = d.cinfo;
  e.err = &d.errors.base;
  jpeg_create_compress(&e);
  jpeg_mem_dest(&e, buffer, size);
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

struct Compressor {
  jpeg_compress_struct cinfo{};
  ~Compressor() { jpeg_destroy_compress(&cinfo); }
};

bool upright(ImageBytes input) {
  // The engine's ping of the header: the limits are checked as on its path.
  const Magick::Image header = pingImage(input.first(jpegHeaderLength(input)));
  const Magick::OrientationType o = header.orientation();
  return o == Magick::TopLeftOrientation || o == Magick::UndefinedOrientation;
}

std::optional<std::vector<std::uint8_t>> asJpeg(ImageBytes input, int quality, bool keepMarkers) {
  JpegDecompressor d;
  if (!startDecode(d, input, Rows::AsStored)) return std::nullopt;
  std::vector<std::uint8_t> band(std::size_t(d.cinfo.output_width) *
                                 std::size_t(d.cinfo.output_components) * kBandRows);
  Compressor compressor;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool done = recode(d, compressor.cinfo, band.data(), quality, keepMarkers, &buffer, &size);
  std::unique_ptr<unsigned char, FreeBuffer> owned(buffer);
  if (!done || size == 0) return std::nullopt;
  return std::vector<std::uint8_t>(buffer, buffer + size);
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
  if (name != "JPEG" && !isHeifFormat(name)) return std::nullopt;
  if (!upright(input)) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes =
      name == "JPEG" ? asJpeg(input, encoderQuality(name, quality), !stripMetadata)
                     : asHeif(input, name, quality, !stripMetadata);
  if (!bytes) return std::nullopt;
  return EncodedBlob{std::move(*bytes), std::string(*mediaType)};
}

}  // namespace tarnwick::image::detail
