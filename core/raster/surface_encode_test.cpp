/*
 * Tests surface creation and the encoders by writing surfaces out and examining the bytes with
 * identify or by decoding them again. Lossless cases compare pixels exactly, while lossy or
 * dithered ones allow a tolerance. The surfaces are drawn with Canvas or filled directly from
 * fixed seeds, so each run sees the same pixels.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/image/test_fixtures.h"
#include "core/raster/test_pixels.h"

namespace tarnwick::raster {
namespace {

using testing::pixel;

// The two size limits are tested apart: the first oversized case breaks the side limit alone,
// while 20000 x 20000 has permitted sides but 400,000,000 pixels, above the limit of 134,217,728.
TEST(Surface, StartsFullyTransparentAndRefusesBadSizes) {
  Surface s(31, 17);
  for (std::uint32_t p : testing::allPixels(s)) ASSERT_EQ(p, 0u);
  EXPECT_THROW(Surface(0, 10), std::invalid_argument);
  EXPECT_THROW(Surface(kMaxSurfaceSide + 1, 1), SurfaceTooLargeError);
  EXPECT_THROW(Surface(20000, 20000), SurfaceTooLargeError);
}

TEST(EncodeSurface, WritesEachNativeTypeAndPngOtherwise) {
  Surface s(40, 30);
  {
    // The inner block ends the Canvas before the surface is encoded.
    Canvas c(s);
    c.setFillColor("#3366cc");
    c.fillRect(Rect{0, 0, 40, 30});
  }
  // requested is the type asked for, written the type the result must report, and identified what
  // identify must find in the bytes themselves. The last two are checked separately, so a wrong
  // label on correct data fails as well.
  struct Case {
    const char* requested;
    const char* written;
    const char* identified;
  };
  const Case cases[] = {
      {"image/png", "image/png", "PNG 40 30"},
      {"image/jpeg", "image/jpeg", "JPEG 40 30"},
      {"image/jpg", "image/jpeg", "JPEG 40 30"},
      {"image/webp", "image/webp", "WEBP 40 30"},
      {"image/gif", "image/gif", "GIF 40 30"},
      {"image/bmp", "image/bmp", "BMP3 40 30"},
      {"image/tiff", "image/tiff", "TIFF 40 30"},
      {"image/tif", "image/tiff", "TIFF 40 30"},
      {"image/avif", "image/avif", "HEIC 40 30"},  // identify names AVIF by its HEIC coder
      {"image/heic", "image/heic", "HEIC 40 30"},
      {"image/x-unknown", "image/png", "PNG 40 30"},
      {"", "image/png", "PNG 40 30"},
      {"image/svg+xml", "image/svg+xml", "SVG 40 30"},
      {"image/x-icon", "image/x-icon", "ICO 40 40"},  // squared, padded with transparency
      {"image/jp2", "image/png", "PNG 40 30"},
  };
  for (const auto& c : cases) {
    auto out = encodeSurface(s, c.requested);
    ASSERT_TRUE(out) << c.requested;
    EXPECT_EQ(out->mediaType, c.written) << c.requested;
    const bool ico = out->mediaType == "image/x-icon";  // ICO has no signature identify detects
    EXPECT_EQ(::tarnwick::testing::identify(out->bytes, "%m %w %h", ico ? "ico" : ""), c.identified)
        << c.requested;
  }
}

// %Q is the quality ImageMagick estimates from the file. A scale of 0.5 becomes 50, while 7.0 is
// out of range and gives the same 92 as no value at all.
TEST(EncodeSurface, QualityDefaultsAndScale) {
  Surface s(64, 64);
  EXPECT_EQ(::tarnwick::testing::identify(encodeSurface(s, "image/jpeg")->bytes, "%Q"), "92");
  EXPECT_EQ(::tarnwick::testing::identify(encodeSurface(s, "image/jpeg", 0.5)->bytes, "%Q"), "50");
  EXPECT_EQ(::tarnwick::testing::identify(encodeSurface(s, "image/jpeg", 7.0)->bytes, "%Q"), "92");
}

TEST(EncodeSurface, KeepsTransparencyWhereTheFormatHasIt) {
  Surface s(10, 10);
  {
    Canvas c(s);
    c.setFillColor("rgba(255, 0, 0, 0.5)");
    // Only the left half is painted, so (1, 1) lies in the half-transparent red and (8, 8) in
    // untouched, fully transparent pixels.
    c.fillRect(Rect{0, 0, 5, 10});
  }
  for (const char* type : {"image/png", "image/webp", "image/tiff", "image/bmp"}) {
    auto out = encodeSurface(s, type);
    ASSERT_TRUE(out) << type;
    Surface back = decodeImage(out->bytes);
    auto half = pixel(back, 1, 1);
    // The red is expected near 255 although the surface stores it premultiplied at about 128, so
    // pixel has to give straight colour. An alpha of 0.5 is 127.5 of 255, hence 128 with a small
    // tolerance.
    EXPECT_NEAR(half[0], 255, 6) << type;  // WebP is lossy
    EXPECT_NEAR(half[3], 128, 2) << type;
    EXPECT_EQ(pixel(back, 8, 8)[3], 0) << type;
  }
}

TEST(EncodeSurface, NoDataWhenTheFormatCannotHoldTheSurface) {
  // WebP allows 16383 pixels a side, so this is one too many; the PNG check shows that the surface
  // itself is fine.
  Surface wide(16384, 1);
  EXPECT_FALSE(encodeSurface(wide, "image/webp"));
  EXPECT_TRUE(encodeSurface(wide, "image/png"));
}

}  // namespace
}  // namespace tarnwick::raster

namespace tarnwick::raster {
namespace {

// The GIF writer's palette, dithering and LZW, read back by ImageMagick.
TEST(EncodeSurface, GifRoundTripsColoursTransparencyAndLongRuns) {
  Surface s(300, 200);
  {
    Canvas c(s);
    c.setFillColor("#ff0000");
    c.fillRect(Rect{0, 0, 100, 100});
    c.setFillColor("#00ff00");
    c.fillRect(Rect{100, 0, 100, 100});
    c.setFillColor("#0000ff");
    c.fillRect(Rect{200, 0, 100, 100});
    // A smooth gradient below: more colours than a palette holds.
    for (int x = 0; x < 300; ++x) {
      // Red climbs from 0 to 255 as blue falls from 255 to 0; at x = 150 the integer division
      // gives red 127 and blue 128.
      c.setFillColor("rgb(" + std::to_string(x * 255 / 299) + ", 128, " +
                     std::to_string(255 - x * 255 / 299) + ")");
      c.fillRect(Rect{double(x), 100, 1, 60});
    }
    // The bottom rows stay transparent.
  }
  auto out = encodeSurface(s, "image/gif");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->mediaType, "image/gif");
  EXPECT_EQ(::tarnwick::testing::identify(out->bytes), "GIF 300 200");
  Surface back = decodeImage(out->bytes);
  auto close = [](testing::Rgba a, testing::Rgba b, int tolerance) {
    for (int i = 0; i < 4; ++i) {
      if (std::abs(a[i] - b[i]) > tolerance) return false;
    }
    return true;
  };
  // Tolerance 0: the flat colours must get palette entries of their own and stay free of
  // dithering, even with the gradient competing for the palette.
  EXPECT_TRUE(close(pixel(back, 50, 50), {255, 0, 0, 255}, 0));
  EXPECT_TRUE(close(pixel(back, 150, 50), {0, 255, 0, 255}, 0));
  EXPECT_TRUE(close(pixel(back, 250, 50), {0, 0, 255, 255}, 0));
  EXPECT_EQ(pixel(back, 150, 190)[3], 0);
  // Dithered gradient: the average over a patch stays near the source colour.
  int sumR = 0, sumB = 0;
  // The 20 x 20 patch is centred on the middle of the gradient, where red averages 127 and blue
  // 128. Single pixels may be well off through dithering, so just the mean of the 400 is tested.
  for (int y = 120; y < 140; ++y) {
    for (int x = 140; x < 160; ++x) {
      sumR += pixel(back, x, y)[0];
      sumB += pixel(back, x, y)[2];
    }
  }
  EXPECT_NEAR(sumR / 400.0, 127, 6);
  EXPECT_NEAR(sumB / 400.0, 128, 6);

  // A large flat surface makes the longest LZW runs and several table resets.
  Surface big(2000, 1500);
  {
    Canvas c(big);
    c.setFillColor("#123456");
    c.fillRect(Rect{0, 0, 2000, 1500});
    c.setFillColor("#abcdef");
    // The 3-pixel stripe interrupts the flat colour in rows 500 to 1399, so long runs are also
    // broken and resumed.
    c.fillRect(Rect{500, 500, 3, 900});
  }
  Surface bigBack = decodeImage(encodeSurface(big, "image/gif")->bytes);
  EXPECT_EQ(testing::allPixels(bigBack), testing::allPixels(big));
}

TEST(EncodeSurface, GifIsExactForNoiseOfFewerThan256Colours) {
  // 192 colours, each in its own palette cell: no dithering error, so any LZW slip shows.
  Surface s(640, 480);
  // Pixels are written straight to memory here, so cairo is flushed before and told of the change
  // by mark_dirty after.
  cairo_surface_flush(s.cairoSurface());
  unsigned char* data = cairo_image_surface_get_data(s.cairoSurface());
  const int stride = cairo_image_surface_get_stride(s.cairoSurface());
  std::uint32_t seed = 12345;
  for (int y = 0; y < 480; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < 640; ++x) {
      seed = seed * 1103515245u + 12345u;
      // The low bits of this kind of generator repeat after short periods, so the index is taken
      // from the upper ones.
      const std::uint32_t i = (seed >> 16) % 192;
      // Eight reds, eight greens and three blues in steps of 32 make the 192 colours. Index 100
      // gives red 4 * 32 = 128, green 4 * 32 = 128 and blue 1 * 32 = 32, and no two indices share
      // a colour.
      row[x] = 0xff000000u | (i % 8 * 32) << 16 | (i / 8 % 8 * 32) << 8 | (i / 64 * 32);
    }
  }
  cairo_surface_mark_dirty(s.cairoSurface());
  Surface back = decodeImage(encodeSurface(s, "image/gif")->bytes);
  EXPECT_EQ(testing::allPixels(back), testing::allPixels(s));
}

}  // namespace
}  // namespace tarnwick::raster

namespace tarnwick::raster {
namespace {

// The PNG writer picks its zlib settings by content (flat pages, photos); both read back
// exactly, with and without alpha.
TEST(EncodeSurface, PngIsLosslessForFlatAndPhotoContent) {
  Surface flat(300, 200);
  {
    Canvas c(flat);
    c.setFillColor("#ffffff");
    c.fillRect(Rect{0, 0, 300, 200});
    c.setFillColor("rgba(0, 0, 255, 0.5)");
    c.fillRect(Rect{20, 20, 100, 60});
  }
  Surface photo(300, 200);
  {
    cairo_surface_flush(photo.cairoSurface());
    unsigned char* data = cairo_image_surface_get_data(photo.cairoSurface());
    const int stride = cairo_image_surface_get_stride(photo.cairoSurface());
    std::uint32_t seed = 7;
    for (int y = 0; y < 200; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
      for (int x = 0; x < 300; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // The left half is opaque and the right half has varying alpha; | 1u keeps that alpha from
        // being 0, where the colour would be lost.
        const std::uint32_t a = x < 150 ? 255u : (seed >> 24) | 1u;
        // Scales the channel by alpha, as the surface holds premultiplied colour: 200 at alpha 101
        // becomes 79. The result cannot exceed a, which a valid premultiplied pixel requires.
        auto channel = [&](int shift) { return ((seed >> shift) & 0xFFu) * a / 255u; };
        row[x] = a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
      }
    }
    cairo_surface_mark_dirty(photo.cairoSurface());
  }
  // Pointers, because a Surface cannot be copied into the list.
  for (const Surface* s : {&flat, &photo}) {
    auto out = encodeSurface(*s, "image/png");
    ASSERT_TRUE(out);
    Surface back = decodeImage(out->bytes);
    // Compares a grid of 29 rows by 100 columns from each surface, exactly, and names the position
    // of the first mismatch.
    for (int y = 0; y < s->height(); y += 7) {
      for (int x = 0; x < s->width(); x += 3) {
        ASSERT_EQ(pixel(back, x, y), pixel(*s, x, y)) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick::raster
