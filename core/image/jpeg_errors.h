#pragma once
// libjpeg's error handling for the code that calls libjpeg directly: errors longjmp to
// `jump` (so the code between setjmp and libjpeg's calls keeps no C++ object alive) and
// warnings are noted in `warned` instead of printed.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace tarnwick::image::detail {

struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool warned = false;

  // For a libjpeg struct's `err`.
  jpeg_error_mgr* manager() {
    jpeg_std_error(&base);
    base.error_exit = [](j_common_ptr c) {
      std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1);
    };
    base.emit_message = [](j_common_ptr c, int level) {
      if (level < 0) reinterpret_cast<JpegErrors*>(c->err)->warned = true;
    };
    return &base;
  }
};

}  // namespace tarnwick::image::detail
