// Rotate and flip of a JPEG kept as JPEG: the DCT blocks move unchanged where that is exact,
// and every other JPEG takes the decode-turn-encode path as before.
#include "core/raster/lossless_jpeg_turn.h"

#include <cmath>
#include <csetjmp>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/jpeg_decompressor.h"
#include "core/image/test_fixtures.h"
#include "core/raster/jpeg_rows.h"
#include "core/raster/quarter_turn.h"
#include "core/raster/rotate_flip.h"
#include "core/raster/test_pixels.h"

namespace tarnwick::raster {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A busy picture (no symmetry a wrong transform could hide behind), as a JPEG: 4:2:0 colour
// or grey, as libjpeg's defaults write them.
Bytes busyJpeg(int w, int h, bool grey) {
  // One channel for grey, three for colour, stored interleaved; the same count gives the row
  // stride handed to the encoder.
  const int channels = grey ? 1 : 3;
  std::vector<std::uint8_t> rows(std::size_t(w) * h * channels);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Each channel has its own slopes, and the y * y and x * y terms keep rows and columns
        // from mirroring each other. At x = 10, y = 4 the three channels are 30 + 16 + 20 = 66, 40
        // + 32 + 13 = 85 and 50 + 48 + 10 = 108.
        rows[(std::size_t(y) * w + x) * channels + c] =
            std::uint8_t((x * (3 + c) + y * y * (1 + c) + x * y / (2 + c)) % 256);
      }
    }
  }
  return *compressJpegRows(rows.data(), w, h, std::size_t(w) * channels,
                           grey ? JpegInput::Gray : JpegInput::Rgb, 85, false);
}

// One component of a JPEG as a decoder with exact arithmetic sees it: every block
// dequantised and inverse transformed in double precision, over the whole blocks.
struct Plane {
  // Both sides count whole blocks, so a subsampled component has a smaller plane: the chroma of a
  // 64 x 48 picture in 4:2:0 is 32 x 24. Samples lie row by row, unrounded and without JPEG's
  // level shift of 128, which would cancel in a comparison anyway.
  int width = 0, height = 0;
  std::vector<double> samples;
};

bool readCoefficients(image::detail::JpegDecompressor& d, const Bytes& jpeg,
                      jvirt_barray_ptr*& arrays) {
  // A libjpeg error that jumps to errors.jump comes back here and becomes false. The jump target
  // lives only as long as this call, and the frame holds no local with a destructor that a jump
  // could skip.
  if (setjmp(d.errors.jump)) return false;
  jpeg_mem_src(&d.cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  arrays = jpeg_read_coefficients(&d.cinfo);
  return true;
}

// An empty result means the coefficients could not be read, so callers check for it before they
// compare planes.
std::vector<Plane> exactPlanes(const Bytes& jpeg) {
  auto d = std::make_unique<image::detail::JpegDecompressor>();
  jvirt_barray_ptr* arrays = nullptr;
  if (!readCoefficients(*d, jpeg, arrays)) return {};
  // One axis of the 8-point inverse DCT, for sample n and frequency u. The factor 1/2 that belongs
  // to each axis is left to the division by 4 below. A block with only a dequantised DC of 16
  // gives 16 * 0.5 / 4 = 2 at every sample.
  const auto basis = [](int n, int u) {
    return (u == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * n + 1) * u * std::numbers::pi / 16);
  };
  std::vector<Plane> planes;
  for (int c = 0; c < d->cinfo.num_components; ++c) {
    jpeg_component_info& info = d->cinfo.comp_info[c];
    Plane p{int(info.width_in_blocks) * 8, int(info.height_in_blocks) * 8, {}};
    p.samples.resize(std::size_t(p.width) * p.height);
    for (JDIMENSION by = 0; by < info.height_in_blocks; ++by) {
      JBLOCKARRAY row = (*d->cinfo.mem->access_virt_barray)(
          reinterpret_cast<j_common_ptr>(&d->cinfo), arrays[c], by, 1, FALSE);
      for (JDIMENSION bx = 0; bx < info.width_in_blocks; ++bx) {
        const JCOEF* block = row[0][bx];
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v) {
              for (int u = 0; u < 8; ++u) {
                // u is the horizontal frequency and v the vertical one, for the coefficient and
                // its quantiser alike. A quarter turn that transposed the coefficients but not an
                // asymmetric quantisation table would therefore give different samples here.
                sum += block[v * 8 + u] * info.quant_table->quantval[v * 8 + u] * basis(x, u) *
                       basis(y, v);
              }
            }
            p.samples[std::size_t(by * 8 + y) * p.width + bx * 8 + x] = sum / 4;
          }
        }
      }
    }
    planes.push_back(std::move(p));
  }
  // Finishing releases the coefficient arrays and the component table, so it has to come after the
  // last block is read.
  jpeg_finish_decompress(&d->cinfo);
  return planes;
}

// Where quarterTurned takes each output pixel of a w x h plane from, as source indices: the
// index is carried through it as the pixel's value.
std::vector<std::uint32_t> sourceIndices(int w, int h, const RotateFlipSettings& s) {
  // A 3 x 2 plane turned by 90 comes back as 3 0, 4 1, 5 2: the left column, read upwards, becomes
  // the top row. The index has 24 bits below the opaque alpha, ample for the 64 x 48 = 3072
  // samples of the largest plane used here.
  Surface indices(w, h);
  auto* data =
      reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(indices.cairoSurface()));
  // Cairo gives the stride in bytes; the loop steps in 32-bit pixels.
  const int stride = cairo_image_surface_get_stride(indices.cairoSurface()) / 4;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) data[y * stride + x] = 0xff000000u | std::uint32_t(y * w + x);
  }
  cairo_surface_mark_dirty(indices.cairoSurface());
  std::vector<std::uint32_t> out = testing::allPixels(
      detail::quarterTurned(indices, s.rotation, s.flipHorizontal, s.flipVertical));
  for (auto& i : out) i &= 0xffffffu;
  return out;
}

// All 16 settings, including the one that changes nothing and pairs that draw the same picture,
// such as 180 and H V, whose file names still differ.
std::vector<RotateFlipSettings> everyCombination() {
  std::vector<RotateFlipSettings> all;
  for (int r : {0, 90, 180, 270}) {
    for (bool h : {false, true}) {
      for (bool v : {false, true}) all.push_back({r, h, v});
    }
  }
  return all;
}

std::string describe(const RotateFlipSettings& s) {
  return std::to_string(s.rotation) + (s.flipHorizontal ? " H" : "") + (s.flipVertical ? " V" : "");
}

// The output before this path existed: decode (orientation applied), turn, encode.
RasterOutput reencoded(const Bytes& input, const std::string& name, const RotateFlipSettings& s) {
  // These are the steps rotateFlipImage falls back to, called directly so that its other branches
  // cannot take part in the expected result.
  return encodeSameFormat(
      detail::quarterTurned(decodeImage(input), s.rotation, s.flipHorizontal, s.flipVertical), name,
      rotateFlipSuffix(s));
}

// Both sizes are whole MCUs, 4 x 3 for the colour picture and 5 x 3 for the grey one, and neither
// is square, so a missed swap of the sides shows.
TEST(LosslessJpegTurn, WholeMcuJpegsMoveEverySampleUnchanged) {
  struct Case {
    const char* what;
    Bytes jpeg;
  };
  const Case cases[] = {{"4:2:0 colour, 16 x 16 MCUs", busyJpeg(64, 48, false)},
                        {"grey, 8 x 8 MCUs", busyJpeg(40, 24, true)}};
  for (const Case& c : cases) {
    const std::vector<Plane> before = exactPlanes(c.jpeg);
    ASSERT_FALSE(before.empty()) << c.what;
    for (const RotateFlipSettings& s : everyCombination()) {
      SCOPED_TRACE(std::string(c.what) + ", " + describe(s));
      const RasterOutput out = rotateFlipImage(c.jpeg, "photo.jpg", s);
      EXPECT_EQ(out.mediaType, "image/jpeg");
      EXPECT_EQ(out.name, "photo" + rotateFlipSuffix(s) + ".jpg");
      const std::vector<Plane> after = exactPlanes(out.bytes);
      ASSERT_EQ(after.size(), before.size());
      for (std::size_t p = 0; p < before.size(); ++p) {
        const Plane& in = before[p];
        const Plane& turned = after[p];
        const bool swap = s.rotation % 180 != 0;
        ASSERT_EQ(turned.width, swap ? in.height : in.width);
        ASSERT_EQ(turned.height, swap ? in.width : in.height);
        // Worked out for each component, because subsampled planes have their own size and so
        // their own indices.
        const std::vector<std::uint32_t> from = sourceIndices(in.width, in.height, s);
        double worst = 0;
        for (std::size_t i = 0; i < from.size(); ++i) {
          worst = std::max(worst, std::abs(turned.samples[i] - in.samples[from[i]]));
        }
        // The margin covers only double rounding. A DC coefficient off by one, even with a
        // quantiser of 1, would shift its block by 0.125.
        EXPECT_LT(worst, 1e-6) << "component " << p;
      }
      // And what a viewer shows is the turned picture, to the decoder's rounding.
      const Surface shown = decodeImage(out.bytes);
      const Surface expected =
          detail::quarterTurned(decodeImage(c.jpeg), s.rotation, s.flipHorizontal, s.flipVertical);
      ASSERT_EQ(shown.width(), expected.width());
      ASSERT_EQ(shown.height(), expected.height());
      const auto a = testing::allPixels(shown), b = testing::allPixels(expected);
      int worstChannel = 0;
      for (std::size_t i = 0; i < a.size(); ++i) {
        // Blue, green and red; the alpha byte is left out.
        for (int shift : {0, 8, 16}) {
          worstChannel = std::max(
              worstChannel, std::abs(int((a[i] >> shift) & 0xff) - int((b[i] >> shift) & 0xff)));
        }
      }
      EXPECT_LE(worstChannel, 3);
    }
  }
}

// Each input has one reason to be refused: 70 x 50 leaves 6 columns and 2 rows beyond whole 16 x
// 16 MCUs, while the others start from the 64 x 48 picture that would otherwise qualify.
TEST(LosslessJpegTurn, OtherJpegsGiveWhatTheReencodingPathGave) {
  Bytes truncated = busyJpeg(64, 48, false);
  truncated.resize(truncated.size() * 2 / 3);
  struct Case {
    const char* what;
    Bytes jpeg;
  };
  const Case cases[] = {
      {"partial edge MCUs", busyJpeg(70, 50, false)},
      {"EXIF orientation 6", tarnwick::testing::withExifOrientation(busyJpeg(64, 48, false), 6)},
      {"EXIF orientation 3", tarnwick::testing::withExifOrientation(busyJpeg(64, 48, false), 3)},
      {"truncated", truncated},
  };
  for (const Case& c : cases) {
    for (const RotateFlipSettings& s :
         {RotateFlipSettings{90, false, false}, {180, true, false}, {270, false, true}}) {
      SCOPED_TRACE(std::string(c.what) + ", " + describe(s));
      // Asked directly first, since equal bytes below would not tell which path produced them.
      EXPECT_FALSE(detail::losslessJpegTurn(c.jpeg, s.rotation, s.flipHorizontal, s.flipVertical));
      const RasterOutput out = rotateFlipImage(c.jpeg, "photo.jpg", s);
      const RasterOutput before = reencoded(c.jpeg, "photo.jpg", s);
      EXPECT_EQ(out.name, before.name);
      EXPECT_EQ(out.bytes, before.bytes);
    }
  }
  // The partial blocks are kept, not trimmed: the turned size is the input's.
  const Surface turned =
      decodeImage(rotateFlipImage(busyJpeg(70, 50, false), "p.jpg", {90, false, false}).bytes);
  // Trimming to whole MCUs would have given 48 x 64.
  EXPECT_EQ(turned.width(), 50);
  EXPECT_EQ(turned.height(), 70);
}

// The file name chooses the output format, but the bytes decide whether blocks can be moved, so a
// mismatch either way must end in a new encoding.
TEST(LosslessJpegTurn, OnlyAJpegNamedAsJpegTurnsInPlace) {
  const Bytes jpeg = busyJpeg(64, 48, false);
  // Named .png, the output is PNG as before; a PNG named .jpg is re-encoded as JPEG.
  const RasterOutput png = rotateFlipImage(jpeg, "photo.png", {90, false, false});
  EXPECT_EQ(png.mediaType, "image/png");
  EXPECT_EQ(png.name, "photo-90\xC2\xB0.png");
  const Bytes pngBytes = testing::png(decodeImage(jpeg));
  EXPECT_FALSE(detail::losslessJpegTurn(pngBytes, 90, false, false));
  const RasterOutput fromPng = rotateFlipImage(pngBytes, "photo.JPEG", {90, false, false});
  EXPECT_EQ(fromPng.mediaType, "image/jpeg");
  // The extension keeps its spelling as jpeg but comes out in lower case.
  EXPECT_EQ(fromPng.name, "photo-90\xC2\xB0.jpeg");
  EXPECT_EQ(fromPng.bytes, reencoded(pngBytes, "photo.JPEG", {90, false, false}).bytes);
}

}  // namespace
}  // namespace tarnwick::raster
