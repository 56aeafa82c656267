// Watermark and collage: placement, opacity, sizes and names.
#include <algorithm>

#include <gtest/gtest.h>

#include "core/image/test_fixtures.h"
#include "core/raster/collage.h"
#include "core/raster/test_pixels.h"
#include "core/raster/watermark_image.h"

namespace tarnwick::raster {
namespace {

using testing::pixel;

struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, maxAlpha = 0;
};

Ink inkOf(const Surface& s) {
  Ink ink;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) {
      int a = pixel(s, x, y)[3];
      if (a == 0) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
      ink.maxAlpha = std::max(ink.maxAlpha, a);
    }
  }
  return ink;
}

TEST(Watermark, AnchorTable) {
  struct Case {
    const char* position;
    double x, y;
    TextAlign align;
    TextBaseline baseline;
  };
  const Case cases[] = {
      {"center", 500, 400, TextAlign::Center, TextBaseline::Middle},
      {"top-left", 48, 48, TextAlign::Left, TextBaseline::Top},
      {"top-right", 952, 48, TextAlign::Right, TextBaseline::Top},
      {"bottom-left", 48, 752, TextAlign::Left, TextBaseline::Bottom},
      {"bottom-right", 952, 752, TextAlign::Right, TextBaseline::Bottom},
  };
  for (const auto& c : cases) {
    WatermarkAnchor a = watermarkAnchor(c.position, 1000, 800, 48);
    EXPECT_EQ(a.x, c.x) << c.position;
    EXPECT_EQ(a.y, c.y) << c.position;
    EXPECT_EQ(a.align, c.align) << c.position;
    EXPECT_EQ(a.baseline, c.baseline) << c.position;
  }
  EXPECT_THROW(watermarkAnchor("middle", 10, 10, 1), std::invalid_argument);
}

TEST(Watermark, DefaultsOnA1000x800Image) {
  const auto transparent = testing::png(Surface(1000, 800));
  RasterOutput out = watermarkImage(transparent, "beach.png", {});
  EXPECT_EQ(out.name, "beach-watermarked.png");
  const Surface s = decodeImage(out.bytes);
  const Ink ink = inkOf(s);
  // The text's advance ends at 952 and its em box at 752; the 2-px outline reaches one
  // pixel beyond the glyphs.
  EXPECT_LE(ink.right, 953);
  EXPECT_GE(ink.right, 940);
  EXPECT_LE(ink.bottom, 753);
  EXPECT_GE(ink.bottom, 730);  // no descender in "Watermark": the ink ends at the baseline
  EXPECT_LT(ink.left, 800);
  // Outline, then fill, each at half opacity: 1 - 0.5 * 0.5 where they overlap.
  EXPECT_NEAR(ink.maxAlpha, 191, 2);

  Surface surface(1000, 800);
  Canvas canvas(surface);
  canvas.setFont(Font{700, 48, "Arial"});
  TextMetrics m = canvas.measureText("Watermark");
  EXPECT_NEAR(m.emAscent + m.emDescent, 48, 1e-9);
  EXPECT_GT(m.width, 200);
  EXPECT_NEAR(ink.left, 952 - m.width, 6);
}

TEST(Watermark, OpacityColourAndCentre) {
  const auto grey = testing::png([] {
    Surface s(400, 200);
    Canvas c(s);
    c.setFillColor("#808080");
    c.fillRect(Rect{0, 0, 400, 200});
    return s;
  }());
  const Surface original = decodeImage(grey);
  WatermarkSettings invisible;
  invisible.opacity = 0;
  EXPECT_EQ(testing::allPixels(decodeImage(watermarkImage(grey, "g.png", invisible).bytes)),
            testing::allPixels(original));

  WatermarkSettings centred;
  centred.position = "center";
  centred.opacity = 1;
  centred.color = "not a colour";  // ignored: black
  centred.text = "HH";
  const Surface s = decodeImage(watermarkImage(grey, "g.png", centred).bytes);
  EXPECT_EQ(pixel(s, 5, 5), pixel(original, 5, 5));
  // Black text centred on (200, 100): find its ink on the middle row.
  int left = 400, right = -1, top = 200, bottom = -1;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 400; ++x) {
      if (pixel(s, x, y)[0] < 40) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  EXPECT_NEAR((left + right) / 2.0, 200, 3);
  EXPECT_LT(top, 100);
  EXPECT_GT(bottom, 100);
  EXPECT_THROW(watermarkImage(grey, "g.png", WatermarkSettings{""}), std::invalid_argument);
}

TEST(Collage, SizesForEveryLayoutAndGap) {
  struct Case {
    const char* layout;
    double gap;
    int width, height;
  };
  const Case cases[] = {{"2x2", 10, 810, 810},  {"3x3", 0, 1200, 1200}, {"3x3", 50, 1300, 1300},
                        {"2x3", 10, 810, 1220}, {"3x2", 10, 1220, 810}, {"2x2", 0, 800, 800},
                        {"3x2", 50, 1300, 850}};
  for (const auto& c : cases) {
    CollageGrid g = collageGrid(c.layout, c.gap);
    EXPECT_EQ(g.width, c.width) << c.layout << " " << c.gap;
    EXPECT_EQ(g.height, c.height) << c.layout << " " << c.gap;
  }
  EXPECT_THROW(collageGrid("4x4", 10), std::invalid_argument);
  EXPECT_THROW(collageGrid("2x2", 51), std::invalid_argument);
  RasterOutput out = makeCollage({}, {"2x3", 10, "#ffffff"});
  EXPECT_EQ(out.name, "collage-2x3.jpg");
  EXPECT_EQ(out.mediaType, "image/jpeg");
  EXPECT_EQ(::tarnwick::testing::identify(out.bytes, "%m %w %h %Q"), "JPEG 810 1220 95");
}

TEST(Collage, ImageCoversTheFirstCellAndPlaceholdersTheRest) {
  // 4:3, left half red, right half blue, with green bands (1/8 of the width) at the sides
  // that the cover scaling (to 533.3 x 400) cuts away. The large JPEG is decoded reduced.
  const auto picture = [](int scale) {
    Surface s(800 * scale, 600 * scale);
    Canvas c(s);
    c.setFillColor("#00ff00");
    c.fillRect(Rect{0, 0, 800.0 * scale, 600.0 * scale});
    c.setFillColor("#ff0000");
    c.fillRect(Rect{100.0 * scale, 0, 300.0 * scale, 600.0 * scale});
    c.setFillColor("#0000ff");
    c.fillRect(Rect{400.0 * scale, 0, 300.0 * scale, 600.0 * scale});
    return s;
  };
  auto near = [](testing::Rgba p, testing::Rgba want) {
    for (int i = 0; i < 3; ++i) {
      if (std::abs(p[i] - want[i]) > 12) return false;
    }
    return true;
  };
  for (const auto& input :
       {testing::png(picture(1)), encodeSurface(picture(4), "image/jpeg", 0.95)->bytes}) {
    RasterOutput out = makeCollage({input}, {"2x2", 10, "#000000"});
    const Surface s = decodeImage(out.bytes);
    EXPECT_TRUE(near(pixel(s, 5, 200), {255, 0, 0, 255}));    // no green band at the left
    EXPECT_TRUE(near(pixel(s, 395, 200), {0, 0, 255, 255}));  // nor at the right
    EXPECT_TRUE(near(pixel(s, 100, 5), {255, 0, 0, 255}));    // the cell is covered
    EXPECT_TRUE(near(pixel(s, 100, 394), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(s, 605, 200), {240, 240, 240, 255}));  // placeholder
    EXPECT_TRUE(near(pixel(s, 200, 605), {240, 240, 240, 255}));
    EXPECT_TRUE(near(pixel(s, 405, 405), {0, 0, 0, 255}));  // the gap shows the background
  }

  // An image that cannot be decoded leaves its cell showing the background and is told as
  // left out; when no image at all can be, there is no collage.
  const std::string junk = "not an image";
  const std::vector<std::uint8_t> junkBytes(junk.begin(), junk.end());
  EXPECT_THROW(makeCollage({junkBytes, junkBytes}, {"2x2", 10, "#0000ff"}), DecodeError);
  Surface red(300, 300);
  {
    Canvas c(red);
    c.setFillColor("#ff0000");
    c.fillRect(Rect{0, 0, 300, 300});
  }
  const std::vector<std::uint8_t> redPng = testing::png(red);
  std::vector<std::size_t> leftOut;
  const Surface broken =
      decodeImage(makeCollage({redPng, junkBytes}, {"2x2", 10, "#0000ff"}, &leftOut).bytes);
  EXPECT_TRUE(near(pixel(broken, 610, 200), {0, 0, 255, 255}));
  EXPECT_EQ(leftOut, std::vector<std::size_t>{1});

  // Nine cells decoded at once each land in their own place; a broken one among them too.
  const char* colours[] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "",
                           "#00ffff", "#ff00ff", "#808080", "#ff8000"};
  std::vector<std::vector<std::uint8_t>> files;
  for (const char* colour : colours) {
    if (!*colour) {
      files.push_back(junkBytes);
      continue;
    }
    Surface one(300 + 100 * int(files.size()), 300);
    Canvas c(one);
    c.setFillColor(colour);
    c.fillRect(Rect{0, 0, double(one.width()), 300});
    files.push_back(files.size() % 2 ? encodeSurface(one, "image/jpeg", 0.95)->bytes
                                     : testing::png(one));
  }
  const std::vector<InputBytes> nine(files.begin(), files.end());
  const Surface grid = decodeImage(makeCollage(nine, {"3x3", 0, "#000000"}).bytes);
  const testing::Rgba wanted[] = {{255, 0, 0, 255},   {0, 255, 0, 255},     {0, 0, 255, 255},
                                  {255, 255, 0, 255}, {0, 0, 0, 255},       {0, 255, 255, 255},
                                  {255, 0, 255, 255}, {128, 128, 128, 255}, {255, 128, 0, 255}};
  for (int k = 0; k < 9; ++k) {
    EXPECT_TRUE(near(pixel(grid, 200 + 400 * (k % 3), 200 + 400 * (k / 3)), wanted[k])) << k;
  }
}

}  // namespace
}  // namespace tarnwick::raster
