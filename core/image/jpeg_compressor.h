#pragma once
// A libjpeg compressor writing into memory, for the encoders that call libjpeg directly,
// with JpegErrors' handling. Made before setjmp, it frees the file on every way out.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/image/jpeg_errors.h"

namespace tarnwick::image::detail {

struct JpegCompressor {
  jpeg_compress_struct cinfo{};
  JpegErrors errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;

  JpegCompressor() {
    cinfo.err = errors.manager();
    jpeg_create_compress(&cinfo);
  }
  ~JpegCompressor() {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
  JpegCompressor(const JpegCompressor&) = delete;
  JpegCompressor& operator=(const JpegCompressor&) = delete;

  // Called after setjmp: libjpeg allocates here.
  void writeToMemory() { jpeg_mem_dest(&cinfo, &buffer, &size); }
  std::vector<std::uint8_t> bytes() const { return {buffer, buffer + size}; }
};

}  // namespace tarnwick::image::detail
