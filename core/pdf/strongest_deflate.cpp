#include "core/pdf/strongest_deflate.h"

#include <memory>

#include <libdeflate.h>

namespace tarnwick::pdf {
namespace {

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

std::vector<std::uint8_t> deflateStrongest(std::span<const std::uint8_t> data) {
  // A compressor holds some hundreds of KB of tables: one per thread, made once.
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(12));
  if (!compressor) return {};
  std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
  const std::size_t size =
      libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
  if (size == 0) return {};
  out.resize(size);
  return out;
}

}  // namespace tarnwick::pdf
