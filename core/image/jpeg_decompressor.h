#pragma once
// A libjpeg decompressor for the decoders that call libjpeg directly, with JpegErrors'
// handling.
#include "core/image/jpeg_errors.h"

namespace tarnwick::image::detail {

struct JpegDecompressor {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};

  JpegDecompressor() {
    cinfo.err = errors.manager();
    jpeg_create_decompress(&cinfo);
  }
  ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;
};

}  // namespace tarnwick::image::detail
