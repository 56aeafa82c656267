// Combine to PDF with every intake format: JPEGs turned by their EXIF orientation on the page
// but embedded byte for byte, the other formats decoded by the engine, transparency laid on
// white, and one clear failure for a file that cannot be read. Fixtures are made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <zlib.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "core/pdf/combine_images_to_pdf.h"
#include "core/pdf/pdf_renderer.h"
#include "core/pdf/pdf_test_fixtures.h"
#include "core/raster/encode.h"
#include "core/raster/surface.h"

namespace tarnwick::pdf {
namespace {

using namespace testing;
using Rgb = std::array<int, 3>;

// Stored 40 x 20: red, green on the top half, blue, yellow below.
constexpr Rgb kTopLeft{255, 0, 0}, kTopRight{0, 255, 0}, kBottomLeft{0, 0, 255},
    kBottomRight{255, 255, 0};

raster::Surface quadrants(int w, int h) {
  raster::Surface s(w, h);
  cairo_t* cr = cairo_create(s.cairoSurface());
  const Rgb colours[] = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
  for (int q = 0; q < 4; ++q) {
    cairo_set_source_rgb(cr, colours[q][0] / 255.0, colours[q][1] / 255.0, colours[q][2] / 255.0);
    cairo_rectangle(cr, (q % 2) * w / 2.0, (q / 2) * h / 2.0, w / 2.0, h / 2.0);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  return s;
}

// A surface of pseudo-random noise: what the content test calls a photo. `alpha` 0..255.
raster::Surface noise(int w, int h, int alpha = 255) {
  raster::Surface s(w, h);
  cairo_surface_flush(s.cairoSurface());
  auto* data = cairo_image_surface_get_data(s.cairoSurface());
  const int stride = cairo_image_surface_get_stride(s.cairoSurface());
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Premultiplied: colour no larger than alpha.
      const auto c = [&](int shift) { return ((seed >> shift) & 255u) * unsigned(alpha) / 255u; };
      row[x] = std::uint32_t(alpha) << 24 | c(8) << 16 | c(16) << 8 | c(24);
    }
  }
  cairo_surface_mark_dirty(s.cairoSurface());
  return s;
}

raster::Surface filled(int w, int h, double r, double g, double b, double a = 1) {
  raster::Surface s(w, h);
  cairo_t* cr = cairo_create(s.cairoSurface());
  cairo_set_source_rgba(cr, r, g, b, a);
  cairo_paint(cr);
  cairo_destroy(cr);
  return s;
}

Bytes encoded(const raster::Surface& s, const char* type) {
  auto e = raster::encodeSurface(s, type, 0.95);
  EXPECT_TRUE(e && e->mediaType == type) << type;
  return e ? e->bytes : Bytes{};
}

// An APP1 "Exif" segment holding only the orientation tag, in either byte order.
Bytes exifApp1(int orientation, bool littleEndian) {
  const std::uint8_t o = static_cast<std::uint8_t>(orientation);
  const Bytes tiff = littleEndian ? Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3,
                                          0,   1,   0,  0, 0, o, 0, 0, 0, 0, 0,    0,    0}
                                  : Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                                          3,   0,   0, 0,  1, 0, o, 0, 0, 0, 0,    0,    0};
  Bytes app1 = {0xFF, 0xE1, 0, static_cast<std::uint8_t>(2 + 6 + tiff.size()), 'E', 'x', 'i',
                'f',  0,    0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  return app1;
}

Bytes withExif(Bytes jpeg, int orientation, bool littleEndian) {
  const Bytes app1 = exifApp1(orientation, littleEndian);
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  std::array<double, 2> apply(double x, double y) const {
    return {a * x + c * y + e, b * x + d * y + f};
  }
};

// The one image of a page, as qpdf reads it back.
struct PageImage {
  Matrix imageToPage;  // every cm before the Do, in points from the bottom-left
  int pixelWidth = 0, pixelHeight = 0;
  std::string filter;
  bool hasSMask = false;
  Bytes rawData;
};

std::vector<PageImage> pageImages(const Bytes& pdf) {
  QPDF q;
  q.processMemoryFile("t", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  std::vector<PageImage> out;
  for (auto& page : QPDFPageDocumentHelper(q).getAllPages()) {
    std::string content;
    for (auto& s : page.getPageContents()) {
      auto data = s.getStreamData();
      content.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    PageImage img;
    // Each cm is applied to what the ones before it set up: CTM' = N x CTM.
    Matrix m;
    std::size_t at = content.find("q\n");
    while (at != std::string::npos) {
      double v[6];
      int used = 0;
      if (std::sscanf(content.c_str() + at + 1, " %lf %lf %lf %lf %lf %lf cm%n", &v[0], &v[1],
                      &v[2], &v[3], &v[4], &v[5], &used) != 6 ||
          used == 0)
        break;
      at += std::size_t(used) + 1;
      const Matrix n{v[0], v[1], v[2], v[3], v[4], v[5]};
      m = Matrix{n.a * m.a + n.b * m.c, n.a * m.b + n.b * m.d,       n.c * m.a + n.d * m.c,
                 n.c * m.b + n.d * m.d, n.e * m.a + n.f * m.c + m.e, n.e * m.b + n.f * m.d + m.f};
    }
    img.imageToPage = m;
    auto images = page.getImages();
    if (images.size() != 1) {
      ADD_FAILURE() << "a page holds " << images.size() << " images";
      continue;
    }
    auto stream = images.begin()->second;
    auto dict = stream.getDict();
    img.pixelWidth = static_cast<int>(dict.getKey("/Width").getIntValue());
    img.pixelHeight = static_cast<int>(dict.getKey("/Height").getIntValue());
    img.filter = dict.getKey("/Filter").unparse();
    img.hasSMask = dict.getKey("/SMask").isStream();
    auto raw = stream.getRawStreamData();
    img.rawData.assign(raw->getBuffer(), raw->getBuffer() + raw->getSize());
    out.push_back(std::move(img));
  }
  return out;
}

// The page drawn at 1 px a point; colours sampled at points measured from the top-left.
class RenderedPage {
 public:
  RenderedPage(const Bytes& pdf, int number)
      : surface_(renderPageToRaster(PdfRenderer::open(pdf), number, 1)) {
    cairo_surface_flush(surface_.cairoSurface());
  }
  Rgb at(double x, double y) const {
    const auto* data = cairo_image_surface_get_data(surface_.cairoSurface());
    const int stride = cairo_image_surface_get_stride(surface_.cairoSurface());
    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(
        data + int(y) * stride)[std::clamp(int(x), 0, surface_.width() - 1)];
    return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
  }
  int height() const { return surface_.height(); }

 private:
  raster::Surface surface_;
};

bool near(const Rgb& a, const Rgb& b, int tolerance = 40) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}
std::string text(const Rgb& c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

TEST(CombineImagesToPdf, JpegStandsAsItsExifOrientationShowsItAndKeepsItsBytes) {
  // Where the stored image's top-left and top-right corners are shown, from the EXIF
  // definition of each value (row 0 / column 0 sides): 0 top-left, 1 top-right,
  // 2 bottom-right, 3 bottom-left.
  struct Case {
    int orientation;  // 0: no EXIF at all
    int topLeftAt, topRightAt;
  };
  const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 1, 0}, {3, 2, 3}, {4, 3, 2},
                        {5, 0, 3}, {6, 1, 2}, {7, 2, 1}, {8, 3, 0}};
  const Bytes plain = encoded(quadrants(40, 20), "image/jpeg");
  const auto dir = writeTempFile({}, "x").parent_path();
  for (const bool little : {false, true}) {
    for (const Case& c : cases) {
      const std::string label =
          "orientation " + std::to_string(c.orientation) + (little ? " II" : " MM");
      const Bytes jpeg = c.orientation == 0 ? plain : withExif(plain, c.orientation, little);
      const std::vector<NamedImage> list{{"phone.jpg", jpeg}};
      const Bytes pdf = combineImagesToPdf(list, PageOrientation::Portrait);
      const auto images = pageImages(pdf);
      ASSERT_EQ(images.size(), 1u) << label;
      const PageImage& img = images[0];
      EXPECT_EQ(img.filter, "/DCTDecode") << label;
      EXPECT_EQ(img.rawData, jpeg) << label;  // embedded unchanged
      EXPECT_EQ(img.pixelWidth, 40) << label;

      // The box on the page has the shown size: 20 x 40 when the sides swap.
      const bool swapped = c.orientation >= 5;
      const double k = 72 / 25.4;
      const double boxW = (swapped ? 277.0 / 2 : 190) * k, boxH = (swapped ? 277 : 95.0) * k;
      const double left = (210 * k - boxW) / 2, bottom = (297 * k - boxH) / 2;
      const std::array<std::array<double, 2>, 4> corners = {{{left, bottom + boxH},
                                                             {left + boxW, bottom + boxH},
                                                             {left + boxW, bottom},
                                                             {left, bottom}}};
      // Image space: the first stored row is at the top (y = 1).
      const auto storedTopLeft = img.imageToPage.apply(0, 1);
      const auto storedTopRight = img.imageToPage.apply(1, 1);
      for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(storedTopLeft[i], corners[c.topLeftAt][i], 1e-2) << label;
        EXPECT_NEAR(storedTopRight[i], corners[c.topRightAt][i], 1e-2) << label;
      }

      // Drawn, the page matches what ImageMagick shows after turning the file upright.
      const auto path = dir / ("o" + std::to_string(c.orientation) + ".jpg");
      std::FILE* f = std::fopen(path.c_str(), "wb");
      std::fwrite(jpeg.data(), 1, jpeg.size(), f);
      std::fclose(f);
      const auto reference = runTool("convert " + shellQuote(path.string()) +
                                     " -auto-orient -scale 2x2! -depth 8 txt:- | tail -n +2");
      ASSERT_EQ(reference.status, 0) << reference.output;
      const RenderedPage page(pdf, 1);
      for (int q = 0; q < 4; ++q) {
        const int qx = q % 2, qy = q / 2;
        const std::string key = std::to_string(qx) + "," + std::to_string(qy) + ":";
        const auto line = reference.output.find(key);
        ASSERT_NE(line, std::string::npos) << reference.output;
        Rgb want{};
        std::sscanf(reference.output.c_str() + reference.output.find('(', line) + 1, "%d,%d,%d",
                    &want[0], &want[1], &want[2]);
        const Rgb got = page.at(left + boxW * (0.25 + 0.5 * qx),
                                page.height() - (bottom + boxH * (0.75 - 0.5 * qy)));
        EXPECT_TRUE(near(got, want))
            << label << " quadrant " << q << ": " << text(got) << " instead of " << text(want);
      }
    }
  }
}

// A PNG's eXIf chunk is honoured the same way, its rows still stored losslessly.
TEST(CombineImagesToPdf, PngWithAnExifOrientationIsTurnedTheSameWay) {
  Bytes png = encoded(quadrants(40, 20), "image/png");
  const Bytes app1 = exifApp1(6, true);
  const Bytes exif(app1.begin() + 10, app1.end());  // the TIFF block alone
  Bytes chunk;
  for (int shift : {24, 16, 8, 0}) chunk.push_back(std::uint8_t(exif.size() >> shift));
  Bytes body = {'e', 'X', 'I', 'f'};
  body.insert(body.end(), exif.begin(), exif.end());
  chunk.insert(chunk.end(), body.begin(), body.end());
  const auto crc = crc32(0, body.data(), uInt(body.size()));
  for (int shift : {24, 16, 8, 0}) chunk.push_back(std::uint8_t(crc >> shift));
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // right after IHDR

  const std::vector<NamedImage> list{{"turned.png", png}};
  const Bytes pdf = combineImagesToPdf(list, PageOrientation::Portrait);
  const auto images = pageImages(pdf);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].filter, "/FlateDecode");
  EXPECT_EQ(images[0].pixelWidth, 40);
  // Shown 20 x 40: the stored top-left lands at the box's top-right, 138.5 mm wide.
  const double k = 72 / 25.4;
  const auto topLeft = images[0].imageToPage.apply(0, 1);
  EXPECT_NEAR(topLeft[0], (210 + 277.0 / 2) / 2 * k, 1e-2);
  EXPECT_NEAR(topLeft[1], 287 * k, 1e-2);
  const RenderedPage page(pdf, 1);
  const auto p = images[0].imageToPage.apply(0.25, 0.75);
  EXPECT_TRUE(near(page.at(p[0], page.height() - p[1]), kTopLeft));
}

// Every intake format besides JPEG and PNG becomes a page: a photo as JPEG, flat content
// losslessly.
TEST(CombineImagesToPdf, EveryOtherFormatGivesAPage) {
  const auto dir = writeTempFile({}, "x").parent_path();
  const Bytes flatPng = encoded(quadrants(64, 48), "image/png");
  const Bytes photoPng = encoded(noise(64, 48), "image/png");
  const auto viaConvert = [&](const Bytes& png, const std::string& name) {
    const auto in = writeTempFile(png, "in.png");
    const auto out = dir / name;
    // Truecolour: the engine cannot read back the palette PSD it writes for a flat image.
    EXPECT_EQ(runTool("convert " + shellQuote(in.string()) + " -type TrueColor " +
                      shellQuote(out.string()))
                  .status,
              0);
    return readFile(out);
  };
  const std::string svgText =
      "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'>"
      "<rect width='32' height='24' fill='#f00'/><rect x='32' width='32' height='24' fill='#0f0'/>"
      "<rect y='24' width='32' height='24' fill='#00f'/>"
      "<rect x='32' y='24' width='32' height='24' fill='#ff0'/></svg>";
  struct Case {
    std::string name;
    Bytes data;
    std::string filter;
    bool quadrants;  // the four colours can be checked on the page
  };
  const std::vector<Case> cases = {
      {"flat.gif", encoded(quadrants(64, 48), "image/gif"), "/FlateDecode", true},
      {"flat.bmp", encoded(quadrants(64, 48), "image/bmp"), "/FlateDecode", true},
      {"flat.webp", encoded(quadrants(64, 48), "image/webp"), "/FlateDecode", true},
      {"flat.tiff", encoded(quadrants(64, 48), "image/tiff"), "/FlateDecode", true},
      {"flat.heic", encoded(quadrants(64, 48), "image/heic"), "", true},
      {"flat.avif", encoded(quadrants(64, 48), "image/avif"), "", true},
      {"flat.svg", Bytes(svgText.begin(), svgText.end()), "/FlateDecode", true},
      {"flat.ico", encoded(quadrants(64, 48), "image/x-icon"), "/FlateDecode", false},
      {"flat.psd", viaConvert(flatPng, "flat.psd"), "/FlateDecode", true},
      {"photo.webp", encoded(noise(64, 48), "image/webp"), "/DCTDecode", false},
      {"photo.tiff", encoded(noise(64, 48), "image/tiff"), "/DCTDecode", false},
      {"photo.heic", encoded(noise(64, 48), "image/heic"), "/DCTDecode", false},
      {"photo.psd", viaConvert(photoPng, "photo.psd"), "/DCTDecode", false},
  };
  std::vector<NamedImage> list;
  for (const auto& c : cases) list.push_back({c.name, c.data});
  const Bytes pdf = combineImagesToPdf(list, PageOrientation::Landscape);
  EXPECT_TRUE(qpdfCheckPasses(pdf));
  EXPECT_EQ(pdfinfoPages(pdf), int(cases.size()));
  const auto images = pageImages(pdf);
  ASSERT_EQ(images.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const PageImage& img = images[i];
    // Lossy HEIC and AVIF blur the quadrants' edges, so either encoding is right for them.
    if (!c.filter.empty()) {
      EXPECT_EQ(img.filter, c.filter) << c.name;
    }
    // All opaque but the icon, which is padded square with transparency.
    EXPECT_EQ(img.hasSMask, c.name == "flat.ico") << c.name;
    if (!c.quadrants) continue;
    EXPECT_EQ(img.pixelWidth, 64) << c.name;
    EXPECT_EQ(img.pixelHeight, 48) << c.name;
    const RenderedPage page(pdf, int(i) + 1);
    const Rgb colours[] = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
    for (int q = 0; q < 4; ++q) {
      const auto p = img.imageToPage.apply(0.25 + 0.5 * (q % 2), 0.75 - 0.5 * (q / 2));
      const Rgb got = page.at(p[0], page.height() - p[1]);
      EXPECT_TRUE(near(got, colours[q])) << c.name << " quadrant " << q << ": " << text(got);
    }
  }
}

// The engine turns other formats upright itself: a TIFF stored 40 x 20 with orientation 6
// arrives as 20 x 40 pixels and is placed without a turn of its own.
TEST(CombineImagesToPdf, OtherFormatsArriveUpright) {
  const auto in = writeTempFile(encoded(quadrants(40, 20), "image/png"), "q.png");
  const auto out = in.parent_path() / "q.tiff";
  ASSERT_EQ(runTool("convert " + shellQuote(in.string()) + " -orient RightTop " +
                    shellQuote(out.string()))
                .status,
            0);
  const Bytes tiff = readFile(out);
  const std::vector<NamedImage> list{{"q.tiff", tiff}};
  const Bytes pdf = combineImagesToPdf(list, PageOrientation::Portrait);
  const auto images = pageImages(pdf);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].pixelWidth, 20);
  EXPECT_EQ(images[0].pixelHeight, 40);
  const RenderedPage page(pdf, 1);
  // Turned a quarter clockwise: the stored top-left (red) is now the top-right.
  const auto p = images[0].imageToPage.apply(0.75, 0.75);
  EXPECT_TRUE(near(page.at(p[0], page.height() - p[1]), kTopLeft));
}

// A pixel 8 % opaque is nearly invisible in its viewer, so it must be nearly white on the
// page, whether the alpha goes in as a soft mask or the pixels are laid on white first.
TEST(CombineImagesToPdf, NearlyTransparentPixelsComeOutNearWhite) {
  constexpr int kAlpha = 20;  // of 255: 8 %
  const std::string svgText =
      "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'>"
      "<rect width='64' height='48' fill='#000' fill-opacity='0.08'/></svg>";
  struct Case {
    std::string name;
    Bytes data;
    std::string filter;
    bool softMask;
  };
  const std::vector<Case> cases = {
      {"photo.png", encoded(noise(64, 48, kAlpha), "image/png"), "/FlateDecode", true},
      {"photo.webp", encoded(noise(64, 48, kAlpha), "image/webp"), "/DCTDecode", false},
      {"flat.webp", encoded(filled(64, 48, 0, 0, 0, kAlpha / 255.0), "image/webp"), "/FlateDecode",
       true},
      {"flat.svg", Bytes(svgText.begin(), svgText.end()), "/FlateDecode", true},
  };
  for (const auto& c : cases) {
    const std::vector<NamedImage> list{{c.name, c.data}};
    const Bytes pdf = combineImagesToPdf(list, PageOrientation::Portrait);
    const auto images = pageImages(pdf);
    ASSERT_EQ(images.size(), 1u) << c.name;
    EXPECT_EQ(images[0].filter, c.filter) << c.name;
    EXPECT_EQ(images[0].hasSMask, c.softMask) << c.name;
    const RenderedPage page(pdf, 1);
    for (const double u : {0.2, 0.5, 0.8}) {
      const auto p = images[0].imageToPage.apply(u, u);
      const Rgb got = page.at(p[0], page.height() - p[1]);
      for (int ch = 0; ch < 3; ++ch) EXPECT_GE(got[ch], 225) << c.name << ": " << text(got);
    }
  }
}

TEST(CombineImagesToPdf, AFileThatCannotBeReadFailsTheRunWithItsName) {
  const Bytes jpeg = encoded(quadrants(40, 20), "image/jpeg");
  const Bytes heic = encoded(quadrants(40, 20), "image/heic");
  const Bytes truncatedHeic(heic.begin(), heic.begin() + heic.size() / 3);
  const std::string badSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='10'><rect";
  struct Case {
    std::string name;
    Bytes data;
    std::string starts;
  };
  const std::vector<Case> cases = {
      {"holiday.heic", truncatedHeic, "Could not read holiday.heic: "},
      {"notes.txt", Bytes{'h', 'e', 'l', 'l', 'o'},
       "Could not read notes.txt: the file is not an image in a format that can be read"},
      {"broken.svg", Bytes(badSvg.begin(), badSvg.end()), "Could not read broken.svg: "},
      {"empty.png", Bytes{}, "Could not read empty.png: "},
      {"", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, "Could not read image 2: the JPEG image is damaged"},
  };
  const auto folder = writeTempFile({}, "unused").parent_path();
  for (const auto& c : cases) {
    const std::vector<NamedImage> list{{"first.jpg", jpeg}, {c.name, c.data}};
    try {
      combineImagesToPdfFile(list, PageOrientation::Portrait, folder);
      ADD_FAILURE() << c.name;
    } catch (const std::exception& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind(c.starts, 0), 0u) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
      EXPECT_EQ(what.find("Magick"), std::string::npos) << what;
    }
  }
  // No partial PDF is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_NE(entry.path().extension(), ".pdf") << entry.path();
}

}  // namespace
}  // namespace tarnwick::pdf
