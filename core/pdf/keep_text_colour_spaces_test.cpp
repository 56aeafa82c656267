// Keep-text compression on images in every colour space and kind of sample: each is
// downsampled where it is shown too fine and re-encoded in its own colour space, and the
// page prints as before.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/pdf/one_page_pdf.h"
#include "core/pdf/compress_keep_text.h"
#include "core/pdf/image_reencode.h"
#include "core/pdf/jp2_sample_writer.h"
#include "core/pdf/pdf_renderer.h"
#include "core/pdf/pdf_test_fixtures.h"

namespace tarnwick::pdf {
namespace {

using testing::Bytes;
using Handle = QPDFObjectHandle;

// Smooth waves with grain around a base colour per component: a photograph's statistics.
ImageSamples grainy(int w, int h, std::vector<int> base, int amplitude = 40) {
  // The number of base values sets the number of components: {128} gives grey, four values give
  // CMYK.
  const int n = int(base.size());
  ImageSamples s{w, h, n, std::vector<std::uint8_t>(std::size_t(w) * h * n)};
  unsigned seed = 11;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c) {
        // A fixed seed and wrapping unsigned arithmetic give the same image on every run. The
        // grain is taken from bit 16 upwards, because the low bits of such a generator repeat
        // after short cycles.
        seed = seed * 1103515245 + 12345;
        // Each component has a wave of its own width, so the channels do not move together. The
        // grain adds -6 to 6: a base of 190 with amplitude 40 stays within 144 to 236.
        const double v = base[c] + amplitude * std::sin((x * (c + 1) + y * 1.5) / 70.0) +
                         int((seed >> 16) % 13) - 6;
        s.samples[(std::size_t(y) * w + x) * n + c] =
            static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
      }
  return s;
}

// A grey page scan: paper with grain, dark strokes of text, blurred edges.
ImageSamples greyScan(int w, int h) {
  ImageSamples s{w, h, 1, std::vector<std::uint8_t>(std::size_t(w) * h)};
  unsigned seed = 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      double v = 232 + int((seed >> 16) % 15) - 7 + 6 * std::sin(x / 300.0 + y / 500.0);
      const int line = y % 48, column = x % 29;
      if (line > 12 && line < 36 && column > 4 && column < 22 && (x / 29 + y / 48) % 7 != 0) {
        // The distance to the nearest side of the block, in thirds: one pixel in, the paper
        // darkens by about 63, and from three pixels in by the full 190, from about 232 to 42.
        // This ramp is the blurred edge.
        const double edge = std::min({line - 12, 36 - line, column - 4, 22 - column}) / 3.0;
        v = v - std::min(1.0, edge) * 190;
      }
      s.samples[std::size_t(y) * w + x] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  return s;
}

std::string text(const ImageSamples& s) { return std::string(s.samples.begin(), s.samples.end()); }

// Builds the input PDF. The using declaration is needed because the overload below would otherwise
// hide the base class's image, which it calls.
struct Document : testing::OnePagePdf {
  using OnePagePdf::image;
  Handle image(const std::string& name, const ImageSamples& s, Handle colourSpace) {
    return image(name, s.width, s.height, 8, colourSpace, text(s));
  }
};
// Reads a compressed PDF back and looks up images by their resource name, so the tests can check
// what was written.
struct Opened : testing::ReadBackPdf {
  using ReadBackPdf::ReadBackPdf;
  Handle key(const std::string& name, const std::string& k) {
    return image(name).getDict().getKey(k);
  }
  // A filter array of one item counts as that filter; a longer chain or a missing filter gives an
  // empty string, which fails a comparison with any name.
  std::string filter(const std::string& name) {
    Handle f = key(name, "/Filter");
    if (f.isArray() && f.getArrayNItems() == 1) f = f.getArrayItem(0);
    return f.isName() ? f.getName() : "";
  }
  // The stream as stored, with no filter undone: for a DCTDecode image this is the JPEG file
  // itself.
  std::string raw(const std::string& name) {
    auto b = image(name).getRawStreamData();
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
  }
  // An array colour space such as [/ICCBased stream] is named by its first item, a device space by
  // itself.
  std::string colourSpaceFamily(const std::string& name) {
    Handle cs = key(name, "/ColorSpace");
    if (cs.isArray()) cs = cs.getArrayItem(0);
    return cs.isName() ? cs.getName() : "";
  }
};

// The mean RGB of a rectangle of the page drawn at 72 dpi (y from the top).
std::array<double, 3> meanColour(const Bytes& pdf, int x0, int y0, int x1, int y1) {
  PdfRenderer r = PdfRenderer::open(pdf);
  raster::Surface s = renderPageToRaster(r, 1, 1.0);
  // Cairo may still hold pending drawing; it must be flushed before the pixels are read directly
  // from memory.
  cairo_surface_flush(s.cairoSurface());
  const unsigned char* data = cairo_image_surface_get_data(s.cairoSurface());
  const int stride = cairo_image_surface_get_stride(s.cairoSurface());
  std::array<double, 3> sum{};
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const unsigned char* p = data + std::size_t(y) * stride + x * 4;  // B G R A
      sum[0] += p[2];
      sum[1] += p[1];
      sum[2] += p[0];
    }
  // The rectangle excludes x1 and y1, so this is exactly the number of pixels added up; an empty
  // rectangle would divide by zero.
  const double n = double(x1 - x0) * (y1 - y0);
  for (double& v : sum) v /= n;
  return sum;
}

// Compares averages, so JPEG noise cancels out while a wrong or inverted colour space shows. The
// rectangle stays 8 pixels inside the image, which keeps blended edge pixels out of the mean.
void expectSameColour(const Bytes& in, const Bytes& out) {
  // The image fills 72..216 x 72..216 from the page's top left.
  const auto before = meanColour(in, 80, 80, 208, 208);
  const auto after = meanColour(out, 80, 80, 208, 208);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[c], before[c], 4) << "channel " << c;
}

// Draws /Im1 as a square of 144 points, 2 inches. Its top is at 576 + 144 = 720, which is 72
// points below the top of a page 792 high. An image's resolution here is therefore half its width
// in pixels: 1400 pixels make 700 ppi.
const std::string kTwoInches = "q 144 0 0 144 72 576 cm /Im1 Do Q";

TEST(KeepTextColourSpaces, CmykPlacedAt700PpiIsDownsampledAndStaysCmyk) {
  Document d;
  // Mostly cyan: printed (and drawn) bluish; an inverted JPEG would come out red.
  d.image("/Im1", grainy(1400, 1400, {190, 60, 20, 10}), Handle::newName("/DeviceCMYK"));
  d.content(kTwoInches);
  const Bytes in = d.bytes();
  const Bytes out = compressKeepText(in, 50);
  Opened o(out);
  EXPECT_EQ(o.colourSpaceFamily("/Im1"), "/DeviceCMYK");
  EXPECT_EQ(o.filter("/Im1"), "/DCTDecode");
  EXPECT_EQ(o.key("/Im1", "/Width").getIntValue(), 300);  // 2 inches at 150 dpi
  EXPECT_EQ(o.key("/Im1", "/Height").getIntValue(), 300);
  const std::string jpeg = o.raw("/Im1");
  // The Adobe segment is FF EE, two length bytes, the name at offset 4, then three two-byte
  // fields, which puts the transform byte at offset 15. It must be 0, or a reader would convert
  // the channels from YCCK.
  const auto adobe = jpeg.find("\xFF\xEE");
  ASSERT_NE(adobe, std::string::npos);
  EXPECT_EQ(jpeg.substr(adobe + 4, 5), "Adobe");
  EXPECT_EQ(jpeg[adobe + 15], 0) << "transform: plain CMYK";
  // Downsampling alone leaves 300 * 300 of 1400 * 1400 pixels, about one in 22, so a tenth leaves
  // ample room.
  EXPECT_LT(out.size(), in.size() / 10);
  // Checked on its own as well, because expectSameColour only compares the output with the input
  // and would pass if both were drawn wrongly.
  const auto colour = meanColour(out, 80, 80, 208, 208);
  EXPECT_GT(colour[2], colour[0] + 60) << "blue above red";
  expectSameColour(in, out);
}

TEST(KeepTextColourSpaces, CmykJpegWithInvertedDecodeKeepsIt) {
  // As some layout programs write it: inverted samples with /Decode [1 0 1 0 1 0 1 0].
  ImageSamples inverted = grainy(900, 900, {190, 60, 20, 10});
  // A cyan of 190 is stored as 65, and the inverted /Decode turns it back into 190 when drawn, so
  // the page shows the same colours as the plain CMYK test.
  for (auto& v : inverted.samples) v = static_cast<std::uint8_t>(255 - v);
  auto jpeg = encodeImageJpeg(inverted, 95);
  ASSERT_TRUE(jpeg);
  Document d;
  Handle im = d.image("/Im1", 900, 900, 8, Handle::newName("/DeviceCMYK"),
                      std::string(jpeg->begin(), jpeg->end()));
  // The data passed above is already a finished JPEG, so the dictionary has to name its filter.
  im.getDict().replaceKey("/Filter", Handle::newName("/DCTDecode"));
  im.getDict().replaceKey("/Decode", Handle::parse("[1 0 1 0 1 0 1 0]"));
  d.content(kTwoInches);
  const Bytes in = d.bytes();
  const Bytes out = compressKeepText(in, 50);
  Opened o(out);
  EXPECT_EQ(o.key("/Im1", "/Width").getIntValue(), 300);
  // The samples are still inverted after re-encoding, so the array has to survive with them;
  // losing it would print a negative.
  EXPECT_EQ(o.key("/Im1", "/Decode").unparse(), "[ 1 0 1 0 1 0 1 0 ]");
  expectSameColour(in, out);
}

// A palette of 256 RGB entries where entry i is (i, 255 - i, i / 2): index 100 is (100, 155, 50).
// Neighbouring indices have similar colours, so a grainy index image looks like a photo.
Handle indexedRgb() {
  std::string palette;
  for (int i = 0; i < 256; ++i) palette += {char(i), char(255 - i), char(i / 2)};
  Handle cs = Handle::newArray();
  cs.appendItem(Handle::newName("/Indexed"));
  cs.appendItem(Handle::newName("/DeviceRGB"));
  // The highest valid index, not the number of entries.
  cs.appendItem(Handle::newInteger(255));
  cs.appendItem(Handle::newString(palette));
  return cs;
}

// Each colour space keeps its samples' meaning: the same space, the profile, the palette.
TEST(KeepTextColourSpaces, EveryColourSpaceIsReencodedInItself) {
  // make builds the input image and check inspects the output; the loop at the end does what all
  // cases have in common.
  struct Case {
    std::string name;
    std::function<void(Document&)> make;
    std::function<void(Opened&)> check;
  };
  // The ICC RGB case compares the stored profile with this string, so any change to its bytes
  // would show.
  const std::string profile = "a stand-in for an ICC profile's bytes";
  const std::vector<Case> cases = {
      {"ICC RGB whose pixels are grey keeps its profile and three components",
       [&](Document& d) {
         Handle icc = d.q.newStream(profile);
         // /N must match the components per pixel, since a reader takes the sample layout from it.
         icc.getDict().replaceKey("/N", Handle::newInteger(3));
         icc.getDict().replaceKey("/Alternate", Handle::newName("/DeviceRGB"));
         Handle cs = Handle::newArray();
         cs.appendItem(Handle::newName("/ICCBased"));
         cs.appendItem(icc);
         ImageSamples g = grainy(1000, 1000, {128});
         ImageSamples rgb{g.width, g.height, 3, {}};
         // Three equal channels tempt an encoder to store one grey channel, which would no longer
         // fit a profile with /N 3. The unchanged colour space and the matching page colour guard
         // against that.
         for (auto v : g.samples) rgb.samples.insert(rgb.samples.end(), {v, v, v});
         d.image("/Im1", rgb, cs);
       },
       [&](Opened& o) {
         EXPECT_EQ(o.colourSpaceFamily("/Im1"), "/ICCBased");
         Handle icc = o.key("/Im1", "/ColorSpace").getArrayItem(1);
         auto data = icc.getStreamData();
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
                   profile);
         EXPECT_EQ(o.filter("/Im1"), "/DCTDecode");
         EXPECT_EQ(o.key("/Im1", "/Width").getIntValue(), 300);
       }},
      {"ICC CMYK",
       [&](Document& d) {
         Handle icc = d.q.newStream(profile);
         icc.getDict().replaceKey("/N", Handle::newInteger(4));
         Handle cs = Handle::newArray();
         cs.appendItem(Handle::newName("/ICCBased"));
         cs.appendItem(icc);
         d.image("/Im1", grainy(1000, 1000, {100, 120, 80, 30}), cs);
       },
       [&](Opened& o) {
         EXPECT_EQ(o.colourSpaceFamily("/Im1"), "/ICCBased");
         EXPECT_EQ(o.filter("/Im1"), "/DCTDecode");
         EXPECT_EQ(o.key("/Im1", "/Width").getIntValue(), 300);
       }},
      {"16-bit RGB becomes 8-bit",
       [](Document& d) {
         ImageSamples p = grainy(800, 800, {120, 90, 160});
         std::string wide;
         // PDF stores 16-bit samples high byte first, so the high byte is the 8-bit value to
         // expect back. The low byte only adds detail that gets dropped: for v = 100 it is 3700 %
         // 256 = 116.
         for (auto v : p.samples) wide += {char(v), char(v * 37 % 256)};
         d.image("/Im1", 800, 800, 16, Handle::newName("/DeviceRGB"), wide);
       },
       [](Opened& o) {
         EXPECT_EQ(o.key("/Im1", "/BitsPerComponent").getIntValue(), 8);
         EXPECT_EQ(o.filter("/Im1"), "/DCTDecode");
         EXPECT_EQ(o.key("/Im1", "/Width").getIntValue(), 300);
       }},
      {"Separation keeps its colorant",
       [](Document& d) {
         // One component per pixel, read as an amount of the spot ink: 128 is about half.
         d.image("/Im1", grainy(1000, 1000, {128}),
                 Handle::parse("[/Separation /Spot#20Blue /DeviceCMYK "
                               "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                               "/C1 [1 0.5 0 0] /N 1 >>]"));
       },
       [](Opened& o) {
         EXPECT_EQ(o.colourSpaceFamily("/Im1"), "/Separation");
         EXPECT_EQ(o.key("/Im1", "/Width").getIntValue(), 300);
       }},
      {"DeviceN with two colorants stays lossless in them",
       [](Document& d) {
         d.image("/Im1", grainy(1000, 1000, {128, 60}),
                 Handle::parse("[/DeviceN [/Cyan /Magenta] /DeviceCMYK "
                               "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                               "/C1 [1 1 0 0] /N 1 >>]"));
       },
       [](Opened& o) {
         EXPECT_EQ(o.colourSpaceFamily("/Im1"), "/DeviceN");
         // Flate shows that no JPEG was made, and the width below that the image was downsampled
         // all the same.
         EXPECT_EQ(o.filter("/Im1"), "/FlateDecode");
         EXPECT_EQ(o.key("/Im1", "/Width").getIntValue(), 300);
       }},
      {"a photo reduced to a palette is written out in the base space, as JPEG",
       [](Document& d) { d.image("/Im1", grainy(1000, 1000, {128}, 120), indexedRgb()); },
       [](Opened& o) {
         // The wide amplitude spreads the indices from 2 to 254, nearly the whole palette. Mixing
         // pixels yields colours that need not be in the palette, so the image has to leave it for
         // the base space.
         EXPECT_EQ(o.key("/Im1", "/ColorSpace").getName(), "/DeviceRGB");
         EXPECT_EQ(o.filter("/Im1"), "/DCTDecode");
         EXPECT_EQ(o.key("/Im1", "/Width").getIntValue(), 300);
       }},
      {"a chart with a palette stays indexed",
       [](Document& d) {
         ImageSamples chart{1000, 1000, 1, std::vector<std::uint8_t>(1000 * 1000)};
         for (int y = 0; y < 1000; ++y)
           for (int x = 0; x < 1000; ++x)
             chart.samples[std::size_t(y) * 1000 + x] = std::uint8_t(x / 125 * 30 + y / 500);
         d.image("/Im1", chart, indexedRgb());
       },
       [](Opened& o) {
         // With so few colours the palette stays worthwhile, even though the image is still
         // downsampled from 500 ppi.
         EXPECT_EQ(o.colourSpaceFamily("/Im1"), "/Indexed");
         EXPECT_EQ(o.filter("/Im1"), "/FlateDecode");
         EXPECT_EQ(o.key("/Im1", "/Width").getIntValue(), 300);
       }},
  };
  // Every case is placed at more than 150 ppi and must come out smaller, pass qpdf's check and
  // keep its colour on the page, besides passing its own check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document d;
    c.make(d);
    d.content(kTwoInches);
    const Bytes in = d.bytes();
    const Bytes out = compressKeepText(in, 50);
    EXPECT_LT(out.size(), in.size());
    EXPECT_TRUE(testing::qpdfCheckPasses(out));
    Opened o(out);
    c.check(o);
    expectSameColour(in, out);
  }
}

// Only the encoding is under test here: the page keeps its size in pixels, so the decoded JPEG can
// be measured against the original scan at each level.
TEST(KeepTextColourSpaces, GreyScanBecomesJpegAboveTheFloor) {
  for (int level : {10, 50, 90}) {
    SCOPED_TRACE(level);
    const KeepTextSettings settings = keepTextSettings(level);
    // A letter page scanned at the level's resolution: nothing to downsample.
    const int w = int(8.5 * settings.targetDpi), h = int(11 * settings.targetDpi);
    const ImageSamples scan = greyScan(w, h);
    Document d;
    d.image("/Im1", scan, Handle::newName("/DeviceGray"));
    // Fills the whole letter page, 612 by 792 points, so the image is shown at exactly targetDpi.
    d.content("q 612 0 0 792 0 0 cm /Im1 Do Q");
    Opened o(compressKeepText(d.bytes(), level));
    ASSERT_EQ(o.filter("/Im1"), "/DCTDecode");
    EXPECT_EQ(o.colourSpaceFamily("/Im1"), "/DeviceGray");
    const std::string jpeg = o.raw("/Im1");
    auto back = decodeImageJpeg(
        std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()), 1ull << 30);
    ASSERT_TRUE(back);
    // psnr compares pixel by pixel, so a changed width has to stop the test before the quality is
    // measured.
    ASSERT_EQ(back->width, w);
    EXPECT_GE(psnr(*back, scan), settings.psnrFloorDb);
  }
}

// Every pixel of the page drawn at 72 dpi, as B G R A bytes.
std::string renderedPixels(const Bytes& pdf, double scale) {
  // The scale is relative to 72 dpi: 1.0 gives one pixel per point, and 500 / 72.0 gives 500 dpi.
  PdfRenderer r = PdfRenderer::open(pdf);
  raster::Surface s = renderPageToRaster(r, 1, scale);
  cairo_surface_flush(s.cairoSurface());
  const auto* data = reinterpret_cast<const char*>(cairo_image_surface_get_data(s.cairoSurface()));
  // Takes stride times height bytes, so surfaces that differ in their total size compare unequal
  // too.
  return std::string(data,
                     std::size_t(cairo_image_surface_get_stride(s.cairoSurface())) * s.height());
}

TEST(KeepTextColourSpaces, CleanGreyTextStaysFlateWhereThatIsSmaller) {
  // Anti-aliased strokes on white, no grain: every grey level, yet Flate packs it better.
  ImageSamples page{1275, 1650, 1, std::vector<std::uint8_t>(1275 * 1650)};
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      // Both distances are 0 at the middle of a stroke. Lines of strokes repeat every 40 rows, and
      // strokes repeat every 23 pixels, slanting by one pixel in 7 rows.
      const double dy = std::abs(std::fmod(y, 40.0) - 20) / 8;
      const double dx = std::abs(std::fmod(x + y / 7.0, 23.0) - 11.5) / 6;
      // Full ink up to a distance of 0.6, none from 1.6, and a ramp between them that supplies the
      // many grey levels. At 1.1 the ink is 0.5 and the sample is 255 - 100 = 155.
      const double ink = std::clamp(1.6 - std::max(dx, dy), 0.0, 1.0);
      page.samples[std::size_t(y) * page.width + x] = static_cast<std::uint8_t>(255 - 200 * ink);
    }
  ASSERT_GT(distinctColours(page, 256), 32u);  // so JPEG is tried
  Document d;
  d.image("/Im1", page, Handle::newName("/DeviceGray"));
  d.content("q 612 0 0 792 0 0 cm /Im1 Do Q");
  Opened o(compressKeepText(d.bytes(), 50));
  EXPECT_EQ(o.filter("/Im1"), "/FlateDecode");
  EXPECT_EQ(o.key("/Im1", "/Width").getIntValue(), 1275);  // 150 dpi already
}

TEST(KeepTextColourSpaces, BilevelImagesStayLosslessAndNeverBecomeJpeg) {
  // Thresholded text scan: G4 is far smaller. Random bits: G4 is not, and they stay.
  const ImageSamples scan = greyScan(1000, 1000);
  // 1000 pixels at one bit each make rows of 125 bytes, with no padding bits at the end.
  std::string text(125 * 1000, '\0'), noise(125 * 1000, '\0');
  // Sets a bit for each light pixel, as 1 is white in DeviceGray. The leftmost pixel is the
  // highest bit: x = 10 falls in byte 1, where 0x80 >> 2 = 0x20.
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1000; ++x)
      if (scan.samples[std::size_t(y) * 1000 + x] > 128)
        text[y * 125 + x / 8] |= char(0x80 >> x % 8);
  unsigned seed = 5;
  for (auto& b : noise) {
    seed = seed * 1103515245 + 12345;
    b = char(seed >> 16);
  }
  // Runs all four pairs of stencil or grey with text or noise; the expected filter depends only on
  // the content.
  for (bool stencil : {false, true})
    for (bool textLike : {true, false}) {
      SCOPED_TRACE(std::string(stencil ? "stencil mask" : "1-bit grey") +
                   (textLike ? ", text" : ", noise"));
      Document d;
      // A stencil mask has no colour space of its own; it marks where to paint, and /ImageMask
      // below says so.
      Handle im = d.image("/Im1", 1000, 1000, 1,
                          stencil ? Handle::newNull() : Handle::newName("/DeviceGray"),
                          textLike ? text : noise);
      if (stencil) im.getDict().replaceKey("/ImageMask", Handle::newBool(true));
      // The blue fill is what a stencil mask paints with, so a lost /ImageMask would change the
      // page. The grey image ignores it.
      d.content("0 0 1 rg " + kTwoInches);
      const Bytes in = d.bytes();
      const Bytes out = compressKeepText(in, 100);
      Opened o(out);
      EXPECT_EQ(o.filter("/Im1"), textLike ? "/CCITTFaxDecode" : "/FlateDecode");
      EXPECT_EQ(o.key("/Im1", "/BitsPerComponent").getIntValue(), 1);
      // At 500 ppi the image still keeps its full width at level 100, which the pixel comparison
      // below depends on.
      EXPECT_EQ(o.key("/Im1", "/Width").getIntValue(), 1000);
      // Drawn at the image's own resolution (500 dpi), the pages are the same pixel for pixel.
      EXPECT_TRUE(renderedPixels(in, 500 / 72.0) == renderedPixels(out, 500 / 72.0));
    }
}

// A JP2 file of the samples (sRGB declared in its header), at `ratio` times smaller than
// the raw samples (0: lossless).
std::string jp2(const ImageSamples& s, float ratio) {
  std::string bytes = writeJp2Samples(s.samples.data(), s.width, s.height, s.components, ratio);
  // Marks the calling test as failed but lets it run on with the empty string.
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

TEST(KeepTextColourSpaces, JpegTwoThousandBecomesJpegWhenSmaller) {
  // becomesJpeg selects which of the two outcomes below is expected.
  struct Case {
    std::string name;
    int side;
    float ratio;
    bool becomesJpeg;
  };
  // Over 2 inches, 1000 pixels are 500 ppi and get downsampled, while 300 pixels are already at
  // the target. The second image has 270,000 raw bytes, and a ratio of 150 brings them to about
  // 1,800, which leaves a JPEG little chance to be smaller.
  for (const Case& c : {Case{"lossless, placed at 500 ppi", 1000, 0, true},
                        Case{"already small, placed at 150 ppi", 300, 150, false}}) {
    SCOPED_TRACE(c.name);
    Document d;
    const std::string data = jp2(grainy(c.side, c.side, {150, 90, 40}), c.ratio);
    // No /ColorSpace: the JP2 header says sRGB.
    Handle im = d.image("/Im1", c.side, c.side, 8, Handle::newNull(), data);
    // JPEG 2000 data carries its own sample depth, so the dictionary can do without one.
    im.getDict().removeKey("/BitsPerComponent");
    im.getDict().replaceKey("/Filter", Handle::newName("/JPXDecode"));
    d.content(kTwoInches);
    const Bytes in = d.bytes();
    const Bytes out = compressKeepText(in, 50);
    Opened o(out);
    if (c.becomesJpeg) {
      EXPECT_EQ(o.filter("/Im1"), "/DCTDecode");
      // The input names no colour space, but a JPEG stream in a PDF needs one, so it has to be
      // taken from the JP2 header.
      EXPECT_EQ(o.key("/Im1", "/ColorSpace").getName(), "/DeviceRGB");
      EXPECT_EQ(o.key("/Im1", "/Width").getIntValue(), 300);
      expectSameColour(in, out);
    } else {
      EXPECT_EQ(o.filter("/Im1"), "/JPXDecode");
      // Not merely still JPEG 2000 but the same bytes, so no quality was lost to a second
      // encoding.
      EXPECT_EQ(o.raw("/Im1"), data);
    }
  }
}

}  // namespace
}  // namespace tarnwick::pdf
