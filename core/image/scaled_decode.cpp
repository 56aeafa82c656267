#include "core/image/scaled_decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>
#include <webp/decode.h>

#include "core/image/engine.h"
#include "core/image/lanczos_resampler.h"

namespace tarnwick::image::detail {
namespace {

bool withinLimits(std::int64_t w, std::int64_t h) {
  return w >= 1 && h >= 1 && w <= kLimits.maxSide && h <= kLimits.maxSide &&
         w * h <= kLimits.maxArea;
}

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool warned = false;
};

[[noreturn]] void onError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
  if (level < 0) reinterpret_cast<ErrorManager*>(cinfo->err)->warned = true;
}

// libjpeg reports errors by longjmp: the steps below hold no C++ object across it.
struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  ErrorManager errors{};
  JpegDecoder() {
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    jpeg_create_decompress(&cinfo);
  }
  ~JpegDecoder() { jpeg_destroy_decompress(&cinfo); }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
};

// Reads the header and starts a decode at the chosen scale; false when libjpeg fails or the
// file is one the engine should read (colour model, warnings).
bool startJpeg(JpegDecoder& d, ImageBytes bytes, int dstW, int dstH) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_decompress_struct& c = d.cinfo;
  jpeg_mem_src(&c, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) return false;
  if (!withinLimits(c.image_width, c.image_height) || d.errors.warned) return false;
  if (c.jpeg_color_space == JCS_GRAYSCALE && c.num_components == 1) {
    c.out_color_space = JCS_GRAYSCALE;
  } else if ((c.jpeg_color_space == JCS_YCbCr || c.jpeg_color_space == JCS_RGB) &&
             c.num_components == 3) {
    c.out_color_space = JCS_RGB;
  } else {
    return false;
  }
  c.scale_num = 1;
  c.scale_denom =
      unsigned(jpegScaleDenominator(int(c.image_width), int(c.image_height), dstW, dstH));
  // The filter still reduces at least twice, so smooth chroma upsampling would not show;
  // the merged one is much faster.
  c.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&c);
  return !d.errors.warned;
}

// Streams every row into the resampler; false on an error or a warning (damaged data, a
// premature end), which the engine reports or handles as it does for any read.
bool readJpegRows(JpegDecoder& d, LanczosResampler* resampler, std::uint8_t* rows, int batch) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_decompress_struct& c = d.cinfo;
  const std::size_t stride = std::size_t(c.output_width) * c.output_components;
  JSAMPROW pointers[16];
  for (int i = 0; i < batch; ++i) pointers[i] = rows + std::size_t(i) * stride;
  while (c.output_scanline < c.output_height) {
    const JDIMENSION n = jpeg_read_scanlines(&c, pointers, JDIMENSION(batch));
    if (d.errors.warned || n == 0) return false;
    for (JDIMENSION i = 0; i < n; ++i) resampler->pushRow(pointers[i]);
  }
  jpeg_finish_decompress(&c);
  return !d.errors.warned;
}

std::optional<ScaledPixels> decodeJpeg(ImageBytes bytes, int width, int height) {
  auto decoder = std::make_unique<JpegDecoder>();
  if (!startJpeg(*decoder, bytes, width, height)) return std::nullopt;
  const jpeg_decompress_struct& c = decoder->cinfo;
  const int channels = c.output_components;
  auto resampler = std::make_unique<LanczosResampler>(int(c.output_width), int(c.output_height),
                                                      width, height, channels, false);
  const int batch = std::clamp(c.rec_outbuf_height, 1, 16);
  std::vector<std::uint8_t> rows(std::size_t(c.output_width) * channels * batch);
  if (!readJpegRows(*decoder, resampler.get(), rows.data(), batch)) return std::nullopt;
  return ScaledPixels{width, height, channels, std::move(resampler->result())};
}

struct WebPBuffer {
  WebPDecBuffer* buffer;
  ~WebPBuffer() { WebPFreeDecBuffer(buffer); }
};

std::optional<ScaledPixels> decodeWebp(ImageBytes bytes, int width, int height) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::nullopt;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK) {
    return std::nullopt;
  }
  const WebPBitstreamFeatures& f = config.input;
  if (f.has_animation || !withinLimits(f.width, f.height)) return std::nullopt;
  const int scaledW = std::min(f.width, kHeadroom * width);
  const int scaledH = std::min(f.height, kHeadroom * height);
  if (scaledW < f.width || scaledH < f.height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = scaledW;
    config.options.scaled_height = scaledH;
  }
  config.options.use_threads = 1;
  const bool alpha = f.has_alpha != 0;
  // Premultiplied, so that the scaler and the filter weight colours by their coverage.
  config.output.colorspace = alpha ? MODE_rgbA : MODE_RGB;
  WebPBuffer hold{&config.output};
  if (WebPDecode(bytes.data(), bytes.size(), &config) != VP8_STATUS_OK) return std::nullopt;
  const WebPRGBABuffer& rgba = config.output.u.RGBA;
  const int channels = alpha ? 4 : 3;
  LanczosResampler resampler(config.output.width, config.output.height, width, height, channels,
                             alpha, true);
  for (int y = 0; y < config.output.height; ++y) {
    resampler.pushRow(rgba.rgba + std::size_t(y) * std::size_t(rgba.stride));
  }
  return ScaledPixels{width, height, channels, std::move(resampler.result())};
}

}  // namespace

int jpegScaleDenominator(int srcW, int srcH, int dstW, int dstH) {
  for (int d = 8; d > 1; d /= 2) {
    const std::int64_t w = (std::int64_t(srcW) + d - 1) / d;
    const std::int64_t h = (std::int64_t(srcH) + d - 1) / d;
    if (w >= std::int64_t(kHeadroom) * dstW && h >= std::int64_t(kHeadroom) * dstH) return d;
  }
  return 1;
}

bool isJpeg(ImageBytes b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

bool isWebp(ImageBytes b) {
  return b.size() >= 16 && std::equal(b.begin(), b.begin() + 4, "RIFF") &&
         std::equal(b.begin() + 8, b.begin() + 12, "WEBP");
}

std::optional<ScaledPixels> decodeScaled(ImageBytes bytes, int width, int height) {
  if (width < 1 || height < 1) return std::nullopt;
  if (isJpeg(bytes)) return decodeJpeg(bytes, width, height);
  if (isWebp(bytes)) return decodeWebp(bytes, width, height);
  return std::nullopt;
}

}  // namespace tarnwick::image::detail
