#pragma once
// A libjpeg decompressor for the decoders that call libjpeg directly: errors longjmp to
// `errors.jump` (so the code between setjmp and libjpeg's calls keeps no C++ object alive)
// and warnings are noted in `errors.warned` instead of printed.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace tarnwick::image::detail {

struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool warned = false;
};

struct JpegDecompressor {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};

  JpegDecompressor() {
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr c) {
      std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1);
    };
    errors.base.emit_message = [](j_common_ptr c, int level) {
      if (level < 0) reinterpret_cast<JpegErrors*>(c->err)->warned = true;
    };
    jpeg_create_decompress(&cinfo);
  }
  ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;
};

}  // namespace tarnwick::image::detail
