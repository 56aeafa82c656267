#include "core/raster/png_decoder.h"

#include "core/raster/argb_pixel.h"

#include <csetjmp>
#include <cstring>
#include <string_view>
#include <vector>

#include <png.h>

#include "core/image/engine.h"
#include "core/raster/png_rgb_decoder.h"

namespace tarnwick::raster::detail {
namespace {

// Checked as the first field of the chunk walk, which reads on from byte 8.
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Chunk types before the first IDAT, read without libpng: an eXIf chunk carries an
// orientation the engine applies, so such files go to the engine.
bool hasOrientationChunk(std::span<const std::uint8_t> bytes) {
  // Walks the chunks after the 8-byte signature; a chunk is a 4-byte length, a 4-byte type, n data
  // bytes and a 4-byte checksum. An IHDR with 13 data bytes thus moves at from 8 to 33.
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::size_t n =
        std::size_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
    const std::string_view type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    if (type == "eXIf") return true;
    // A length that runs past the input ends the search, and libpng is left to judge the damage.
    if (type == "IDAT" || n > bytes.size() - at - 8) return false;
    at += 12 + n;
  }
  return false;
}

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool warned = false;
};

void readBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // at never passes the end, so the subtraction cannot wrap. png_error does not return, which
  // keeps memcpy within the input.
  if (n > r->bytes.size() - r->at) png_error(png, "truncated");
  std::memcpy(out, r->bytes.data() + r->at, n);
  r->at += n;
}

void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// libpng carries on after a warning, so it is only noted here; readInto looks at the flag after
// the header and again at the end.
void onWarning(png_structp png, png_const_charp) {
  static_cast<Reader*>(png_get_io_ptr(png))->warned = true;
}

struct ReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // png_destroy_read_struct does nothing for a null png, so this also suits a failed creation.
  ~ReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Fills the surface; false on any error or warning. Kept apart from decodePngFast so that
// nothing with a destructor lives in the frame that setjmp returns to.
bool readInto(ReadStruct& rs, Reader& reader, std::optional<Surface>& surface,
              std::vector<std::uint8_t>& row) {
  png_structp png = rs.png;
  png_infop info = rs.info;
  // Errors raised by the libpng calls below come back here through onError.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &reader, readBytes);
  png_set_user_limits(png, png_uint_32(image::kLimits.maxSide),
                      png_uint_32(image::kLimits.maxSide));
  // Limits the memory for a single chunk to 8 MiB.
  png_set_chunk_malloc_max(png, 8 << 20);
  png_read_info(png, info);
  const auto w = std::int64_t(png_get_image_width(png, info));
  const auto h = std::int64_t(png_get_image_height(png, info));
  if (reader.warned || png_get_bit_depth(png, info) > 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE || w * h > image::kLimits.maxArea ||
      w > kMaxSurfaceSide || h > kMaxSurfaceSide || w * h > kMaxSurfacePixels) {
    return false;
  }
  // Palette, low-depth grey and tRNS become 8-bit channels, grey becomes RGB, and pixels still
  // without alpha get 0xff, so the rows come out as RGBA.
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  // png_read_update_info makes the row size reflect the conversions: a 1-bit grey row of 10 pixels
  // grows from 2 bytes to 40.
  if (png_get_rowbytes(png, info) != std::size_t(w) * 4) return false;
  surface.emplace(int(w), int(h));
  cairo_surface_t* s = surface->cairoSurface();
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const std::size_t stride = std::size_t(cairo_image_surface_get_stride(s));
  row.resize(std::size_t(w) * 4);
  for (std::int64_t y = 0; y < h; ++y) {
    png_read_row(png, row.data(), nullptr);
    auto* out = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
    const std::uint8_t* p = row.data();
    for (std::int64_t x = 0; x < w; ++x, p += 4) out[x] = argbPixel(p[0], p[1], p[2], p[3]);
  }
  // Reads the chunks after the image too, so that an error or warning there also rejects the file.
  png_read_end(png, nullptr);
  cairo_surface_mark_dirty(s);
  return !reader.warned;
}

}  // namespace

std::optional<Surface> decodePngFast(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0 ||
      hasOrientationChunk(bytes)) {
    return std::nullopt;
  }
  if (auto quick = decodeRgbPng(bytes)) return quick;
  ReadStruct rs;
  rs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!rs.png) return std::nullopt;
  rs.info = png_create_info_struct(rs.png);
  if (!rs.info) return std::nullopt;
  // row and surface live in this frame, outside the one that setjmp returns to, so they are
  // destroyed normally after an error.
  Reader reader{bytes};
  std::optional<Surface> surface;
  std::vector<std::uint8_t> row;
  try {
    if (!readInto(rs, reader, surface, row)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;  // the surface could not be made: the engine path says why
  }
  return surface;
}

}  // namespace tarnwick::raster::detail
