// Every layout the writer picks must decode, through libpng, to exactly the pixels given.
#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "core/png/png_encoder.h"

namespace tarnwick::png {
namespace {

// The source pixels a test starts from, and what expectSame compares the decoded file with.
// Samples sit in 16-bit slots even for 8-bit images, where only 0 to 255 is used.
struct Image {
  int width = 0, height = 0;
  bool sixteenBit = false;
  std::vector<std::uint16_t> rgba;  // 16-bit or 8-bit values, 4 a pixel
};

// Wraps an image as the row callback the encoder reads. The callback holds a reference, so im must
// outlive the returned rows and every encode that uses them; it only reads im, which lets several
// encoder threads call it at once.
RgbaRows rowsOf(const Image& im, bool alpha = true) {
  RgbaRows rows;
  rows.width = im.width;
  rows.height = im.height;
  rows.sixteenBit = im.sixteenBit;
  rows.mayHaveAlpha = alpha;
  rows.row = [&im](int y, void* out) {
    const std::uint16_t* src = &im.rgba[std::size_t(y) * im.width * 4];
    const std::size_t n = std::size_t(im.width) * 4;
    if (im.sixteenBit) {
      std::memcpy(out, src, n * 2);
    } else {
      auto* o = static_cast<std::uint8_t*>(out);
      for (std::size_t i = 0; i < n; ++i) o[i] = std::uint8_t(src[i]);
    }
  };
  return rows;
}

// colourType and bitDepth are the file's own, read before any conversion, while rgba is brought to
// 16 bits for every format so that one comparison serves all.
struct Decoded {
  int width = 0, height = 0, bitDepth = 0, colourType = 0;
  std::vector<std::uint16_t> rgba;  // 16-bit values
};

// Reads a PNG back through libpng from memory. A libpng error, including the reader running out of
// bytes, jumps back to the setjmp below and leaves as a std::runtime_error, which fails the
// calling test.
Decoded decode(const std::vector<std::uint8_t>& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  struct Reader {
    const std::vector<std::uint8_t>& f;
    std::size_t at = 0;
  } reader{file};
  Decoded d;
  // setjmp returns 0 when first called and the reading goes on; after an error it returns again
  // with another value, and the structs are freed before the throw.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("libpng refused the file");
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    if (r->at + n > r->f.size()) png_error(p, "truncated");
    std::memcpy(out, r->f.data() + r->at, n);
    r->at += n;
  });
  png_read_info(png, info);
  d.width = int(png_get_image_width(png, info));
  d.height = int(png_get_image_height(png, info));
  d.bitDepth = png_get_bit_depth(png, info);
  d.colourType = png_get_color_type(png, info);
  // Together these three bring every colour type to four channels: palettes, low-depth grey and
  // tRNS are expanded, grey is copied to R, G and B, and files without alpha get an opaque one.
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
  // PNG stores 16-bit samples high byte first; the swap gives the order of a little-endian host,
  // so that the memcpy below reads the right values.
  if (d.bitDepth == 16) png_set_swap(png);
  // Has to come after the transformations, as rowbytes then reports the size of the converted
  // rows.
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<std::uint8_t> row(rowBytes);
  for (int y = 0; y < d.height; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (int i = 0; i < d.width * 4; ++i) {
      std::uint16_t v;
      if (d.bitDepth == 16)
        std::memcpy(&v, &row[std::size_t(i) * 2], 2);
      else
        v = std::uint16_t(row[std::size_t(i)] * 257);
      d.rgba.push_back(v);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return d;
}

// Pixels made by a function of (x, y), as 8-bit or 16-bit values.
template <typename F>
Image make(int w, int h, bool sixteen, F f) {
  Image im{w, h, sixteen, {}};
  im.rgba.reserve(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (std::uint16_t v : f(x, y)) im.rgba.push_back(v);
  return im;
}

using Px = std::array<std::uint16_t, 4>;

// Compares in 16-bit terms, scaling 8-bit sources by 257 as decode does. With alpha false the
// source's alpha samples are disregarded and the file must be fully opaque. The size checks come
// first because the loop indexes d.rgba by the source's length.
void expectSame(const Image& im, const Decoded& d, bool alpha = true) {
  ASSERT_EQ(d.width, im.width);
  ASSERT_EQ(d.height, im.height);
  const std::uint16_t scale = im.sixteenBit ? 1 : 257;
  for (std::size_t i = 0; i < im.rgba.size(); ++i) {
    const std::uint16_t want = (!alpha && i % 4 == 3) ? 65535 : std::uint16_t(im.rgba[i] * scale);
    if (d.rgba[i] != want) {
      const std::size_t px = i / 4;
      FAIL() << "pixel " << px % im.width << "," << px / im.width << " channel " << i % 4 << ": "
             << d.rgba[i] << " instead of " << want;
    }
  }
}

// One generator with a fixed seed serves all tests, so pixel values also depend on which tests ran
// before. It has no lock: draw from it only while building images on the test's own thread, not in
// a row callback.
std::mt19937 rng(7);
std::uint16_t noise(int range) { return std::uint16_t(rng() % unsigned(range)); }

struct Case {
  std::string name;
  Image image;
  int colourType;
  int bitDepth;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  auto photo = [](int x, int y) {
    // The random blue channel pushes the number of colours far past 256, which rules out a
    // palette; the other two channels are regular, so filters have something to work on.
    return Px{std::uint16_t((x * 3 + y) % 256), std::uint16_t((x ^ y) & 255), noise(256), 255};
  };
  c.push_back({"photo RGB", make(301, 97, false, photo), PNG_COLOR_TYPE_RGB, 8});
  c.push_back({"RGBA",
               make(64, 40, false,
                    [](int x, int y) {
                      return Px{noise(256), noise(256), std::uint16_t(x * 4), std::uint16_t(y * 6)};
                    }),
               PNG_COLOR_TYPE_RGB_ALPHA, 8});
  c.push_back({"grey",
               make(50, 30, false,
                    [](int x, int y) {
                      const auto v = noise(256);
                      return Px{v, v, v, 255};
                    }),
               PNG_COLOR_TYPE_GRAY, 8});
  c.push_back({"grey with alpha",
               make(40, 30, false,
                    [](int x, int y) {
                      const auto v = noise(256);
                      return Px{v, v, v, noise(256)};
                    }),
               PNG_COLOR_TYPE_GRAY_ALPHA, 8});
  c.push_back({"black and white",
               make(37, 9, false,
                    [](int x, int y) {
                      // Two levels need one bit a pixel. 37 pixels fill 4 bytes and 5 bits, so the
                      // padding at the row end is tested too.
                      const std::uint16_t v = (x + y) % 3 ? 255 : 0;
                      return Px{v, v, v, 255};
                    }),
               PNG_COLOR_TYPE_GRAY, 1});
  c.push_back({"sixteen grey levels",
               make(33, 5, false,
                    [](int x, int y) {
                      // 17 * 15 = 255: these are exactly the 8-bit values that 4-bit grey can
                      // express, and a width of 33 leaves half a byte over at the end of a row.
                      const std::uint16_t v = std::uint16_t(17 * ((x + y) % 16));
                      return Px{v, v, v, 255};
                    }),
               PNG_COLOR_TYPE_GRAY, 4});
  c.push_back(
      {"three colours",
       make(23, 7, false,
            [](int x, int y) {
              const int k = (x * y) % 3;
              return Px{std::uint16_t(k == 0 ? 255 : 0), std::uint16_t(k == 1 ? 200 : 0), 9, 255};
            }),
       PNG_COLOR_TYPE_PALETTE, 2});
  c.push_back({"palette with translucent entries",
               make(45, 20, false,
                    [](int x, int y) {
                      // Forty entries need 8 bits, since PNG has no palette depth between 4 and 8.
                      // The entries for k 0 to 4 have alpha 0 to 40, and the first row meets them
                      // before the opaque ones.
                      const int k = (x + 3 * y) % 40;
                      return Px{std::uint16_t(k * 6), std::uint16_t(255 - k), 3,
                                std::uint16_t(k < 5 ? k * 10 : 255)};
                    }),
               PNG_COLOR_TYPE_PALETTE, 8});
  c.push_back(
      {"16-bit RGB",
       make(70, 20, true,
            [](int x, int y) {
              return Px{std::uint16_t(x * 900 + y), noise(65536), std::uint16_t(y * 3000), 65535};
            }),
       PNG_COLOR_TYPE_RGB, 16});
  c.push_back({"16-bit RGBA",
               make(20, 20, true,
                    [](int x, int y) {
                      return Px{noise(65536), noise(65536), noise(65536), noise(65536)};
                    }),
               PNG_COLOR_TYPE_RGB_ALPHA, 16});
  c.push_back({"16-bit grey",
               make(20, 20, true,
                    [](int x, int y) {
                      const auto v = noise(65536);
                      return Px{v, v, v, 65535};
                    }),
               PNG_COLOR_TYPE_GRAY, 16});
  // 16-bit values that are all 8-bit values times 257 are written with 8 bits.
  c.push_back(
      {"16-bit samples that fit 8 bits",
       make(300, 20, true,
            [](int x, int y) {
              return Px{std::uint16_t(257 * noise(256)), std::uint16_t(257 * (x % 256)), 0, 65535};
            }),
       PNG_COLOR_TYPE_RGB, 8});
  c.push_back({"one pixel",
               make(1, 1, false,
                    [](int, int) {
                      // A single translucent colour: one palette entry, and the lowest depth of 1.
                      // With no left neighbour to compare, contentOf calls it a photo.
                      return Px{10, 20, 30, 40};
                    }),
               PNG_COLOR_TYPE_PALETTE, 1});
  c.push_back({"very wide", make(20000, 2, false, photo), PNG_COLOR_TYPE_RGB, 8});
  c.push_back({"very tall", make(2, 20000, false, photo), PNG_COLOR_TYPE_RGB, 8});
  // Sixteen bands of 560 KiB, so band joins, priming windows and the Adler-32 sum are tested.
  c.push_back({"many bands", make(1000, 3000, false, photo), PNG_COLOR_TYPE_RGB, 8});
  // A small flat image is still cut into bands (here eight of 54 rows), and a row wider than a
  // band makes a band of its own, primed with the row before it.
  auto panels = [](int x, int y) {
    // 100 steps of k in each half of the width make 200 colours: too many for 4 bits, within the
    // 256 of a palette.
    const int k = (x / 40 + y / 3) % 100;
    return Px{std::uint16_t(k), std::uint16_t(255 - k), std::uint16_t(x < 600 ? 240 : 20), 255};
  };
  c.push_back({"small flat palette", make(1200, 400, false, panels), PNG_COLOR_TYPE_PALETTE, 8});
  c.push_back({"grey, two rows a band",
               make(30000, 7, false,
                    [](int x, int y) {
                      const std::uint16_t v = std::uint16_t((x / 50 + y) % 256);
                      return Px{v, v, v, 255};
                    }),
               PNG_COLOR_TYPE_GRAY, 8});
  c.push_back({"16-bit RGBA, one row a band",
               make(9000, 5, true,
                    [](int x, int y) {
                      return Px{std::uint16_t(x * 7), noise(65536), std::uint16_t(y * 999),
                                std::uint16_t(x % 2 ? 65535 : 1000)};
                    }),
               PNG_COLOR_TYPE_RGB_ALPHA, 16});
  return c;
}

// Runs each case through each effort. Besides the pixels, the colour type and depth are checked
// each time, since the layout must not change with the effort. The units digits 1 to 4 force their
// filter on palette images as well, where the default is none.
TEST(PngEncoder, DecodesToTheSamePixelsAtEveryEffort) {
  const std::vector<Case> all = cases();
  const std::vector<std::pair<std::string, Effort>> efforts = {
      {"quality 90", effortForQuality(90, Content::Photo)},
      {"quality 75", effortForQuality(75, Content::Photo)},
      {"quality 5", effortForQuality(5, Content::Photo)},
      {"quality 14 (Paeth)", effortForQuality(14, Content::Photo)},
      {"quality 43 (Average)", effortForQuality(43, Content::Photo)},
      {"quality 61 (Sub)", effortForQuality(61, Content::Photo)},
      {"quality 22 (Up)", effortForQuality(22, Content::Photo)},
      {"quality 98 (run-length)", effortForQuality(98, Content::Photo)}};
  for (const Case& c : all) {
    std::vector<std::pair<std::string, Effort>> tried = efforts;
    // The content decides this one, so it is worked out per case; the flat settings are tried on
    // photos too, as they must stay lossless whatever the content.
    tried.emplace_back("default", defaultEffort(contentOf(rowsOf(c.image))));
    tried.emplace_back("quality 90, flat", effortForQuality(90, Content::Flat));
    for (const auto& [name, effort] : tried) {
      SCOPED_TRACE(c.name + ", " + name);
      const Decoded d = decode(encodePng(rowsOf(c.image), effort));
      EXPECT_EQ(d.colourType, c.colourType);
      EXPECT_EQ(d.bitDepth, c.bitDepth);
      expectSame(c.image, d);
    }
  }
}

// The colour scan runs in bands of rows on several threads; the palette it finds must be the
// one a single scan from the top finds, and colours spread over the bands count together.
TEST(PngEncoder, LayoutScanInBandsFindsTheColoursInOrder) {
  // 8 megasamples: eight scan bands of 256 rows. Each band has colours of its own; the
  // first two bands share some.
  auto colour = [](int k) {
    // Each k has its own colour, up to 319 here: k = 300 gives red 44, green 2. Blue 77 never
    // equals green, so none is grey.
    return Px{std::uint16_t(k % 256), std::uint16_t(k / 256 + 1), 77, 255};
  };
  const auto rowColour = [](int y, int perBand) {
    return (y / 256) * perBand + (y % 256) % perBand;
  };
  for (const int perBand : {25, 40}) {
    SCOPED_TRACE(perBand);
    const Image im = make(1024, 2048, false, [&](int x, int y) {
      // The left half of the first two bands repeats the first band's colours, so the second band
      // holds shared colours on the left and its own on the right.
      const int k = x < 512 && y < 512 ? (y % 256) % perBand : rowColour(y, perBand);
      return colour(k);
    });
    const Layout layout = chooseLayout(rowsOf(im));
    // 8 * 40 = 320 colours rule out a palette; 8 * 25 = 200 fit one.
    if (8 * perBand > 256) {
      EXPECT_EQ(layout.colour, ColourType::Rgb);
      continue;
    }
    ASSERT_EQ(layout.colour, ColourType::Palette);
    std::vector<std::uint32_t> want;
    for (int y = 0; y < 2048; ++y) {
      // Colour changes within a row only at x = 512, so these two columns show every colour in the
      // order a scan from the top left meets them.
      for (int x : {0, 512}) {
        const int k = x < 512 && y < 512 ? (y % 256) % perBand : rowColour(y, perBand);
        const Px p = colour(k);
        const std::uint32_t key =
            p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | 0xff000000u;
        if (std::find(want.begin(), want.end(), key) == want.end()) want.push_back(key);
      }
    }
    EXPECT_EQ(layout.palette, want);
    expectSame(im, decode(encodePng(rowsOf(im), layout, effortForQuality(90, Content::Flat))));
  }
}

TEST(PngEncoder, IgnoresAlphaSamplesOfAnOpaqueSource) {
  const Image im = make(30, 30, false, [](int x, int y) {
    return Px{noise(256), noise(256), noise(256), noise(256)};
  });
  const Decoded d = decode(encodePng(rowsOf(im, false), effortForQuality(75, Content::Photo)));
  EXPECT_EQ(d.colourType, PNG_COLOR_TYPE_RGB);
  expectSame(im, d, false);
}

TEST(PngEncoder, WritesMetadataChunksInTheirPlaces) {
  const Image im = make(20, 20, false, [](int x, int y) {
    return Px{std::uint16_t(x * 10), std::uint16_t(y * 10), noise(256), 255};
  });
  Metadata m;
  m.beforePalette.push_back({{'g', 'A', 'M', 'A'}, {0, 0, 0xb1, 0x8f}});
  m.beforeImage.push_back({{'t', 'E', 'X', 't'}, {'a', 0, 'b'}});
  // An unknown ancillary chunk without data: its lowercase first letter lets readers skip it, and
  // it covers a body of length 0.
  m.afterImage.push_back({{'z', 'z', 'Z', 'z'}, {}});
  // Full 16-bit magenta becomes 255, 0, 255 in this 8-bit RGB file, each written as two bytes,
  // which is what the bKGD check below expects.
  m.background = std::array<std::uint16_t, 3>{65535, 0, 65535};
  const auto file = encodePng(rowsOf(im), effortForQuality(90, Content::Photo), m);
  std::vector<std::string> order;
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const std::uint32_t n =
        std::uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    order.emplace_back(reinterpret_cast<const char*>(&file[at + 4]), 4);
    if (order.back() == "bKGD") {
      EXPECT_EQ(
          std::vector<std::uint8_t>(file.begin() + long(at) + 8, file.begin() + long(at) + 14),
          (std::vector<std::uint8_t>{0, 255, 0, 0, 0, 255}));
    }
    at += 12 + n;
  }
  // The single IDAT holds only because 20 x 20 pixels stay in one band; a larger image may list
  // several.
  EXPECT_EQ(order,
            (std::vector<std::string>{"IHDR", "gAMA", "bKGD", "tEXt", "IDAT", "zzZz", "IEND"}));
  decode(file);  // and libpng takes the whole file
}

// Rows worth knowing: 100 is capped at level 9, 3 gives level 0 with filter 3 even for flat
// content, and 45 drops the filter that 75 keeps, as the digit 5 does below 50.
TEST(PngEncoder, QualityKeepsItsMeaningAsLevelAndFilter) {
  struct Want {
    int quality;
    Content content;
    int level;
    Filter filter;
  };
  const Want table[] = {
      {90, Content::Photo, 9, Filter::Adaptive},  {90, Content::Flat, 9, Filter::None},
      {75, Content::Photo, 7, Filter::Adaptive},  {45, Content::Photo, 4, Filter::None},
      {100, Content::Photo, 9, Filter::Adaptive}, {3, Content::Flat, 0, Filter::Average},
      {61, Content::Photo, 6, Filter::Sub},       {99, Content::Photo, 9, Filter::None},
      {88, Content::Flat, 8, Filter::Adaptive},
  };
  for (const Want& w : table) {
    SCOPED_TRACE(w.quality);
    const Effort e = effortForQuality(w.quality, w.content);
    EXPECT_EQ(e.zlibLevel, w.level);
    EXPECT_EQ(e.filter, w.filter);
  }
  // A units digit of 5 turns the grey filter off even where the colour filter stays adaptive.
  EXPECT_EQ(effortForQuality(75, Content::Photo).greyFilter, Filter::None);
}

TEST(PngEncoder, TellsPagesAndScreenshotsFromPhotos) {
  // The page can change colour only every 7 pixels, at most 28 times in the 199 neighbour pairs of
  // a row, so at least 171 / 199 = 86 % are equal, well over the 60 % limit. Random pixels almost
  // never equal their neighbour.
  const Image page = make(200, 100, false, [](int x, int y) {
    const std::uint16_t v = (x / 7 + y / 9) % 5 == 0 ? 0 : 255;
    return Px{v, v, v, 255};
  });
  const Image photo = make(200, 100, false, [](int, int) {
    return Px{noise(256), noise(256), noise(256), 255};
  });
  EXPECT_EQ(contentOf(rowsOf(page)), Content::Flat);
  EXPECT_EQ(contentOf(rowsOf(photo)), Content::Photo);
}

// Photos take the level, strategy and filter a sample of their rows compresses best with.
// The old choice (per-row filter, run-length matching) is among the candidates, so the
// sampled one must never come out larger on these kinds of image, and the choice depends on
// the pixels only: encodes running at once, with fewer helper threads each, write the same.
TEST(PngEncoder, SampledSettingsAreDeterministicAndNeverLargerThanTheOldChoice) {
  auto smooth = [](int x, int y) { return std::uint16_t((x * 3 + y * 2) / 8 % 256); };
  const std::vector<std::pair<std::string, Image>> images = {
      {"noise over a gradient", make(1200, 900, false,
                                     [&](int x, int y) {
                                       return Px{std::uint16_t((smooth(x, y) + noise(24)) % 256),
                                                 std::uint16_t((smooth(y, x) + noise(24)) % 256),
                                                 std::uint16_t((x / 5 + noise(12)) % 256), 255};
                                     })},
      {"smooth shading with grain", make(1000, 1000, false,
                                         [&](int x, int y) {
                                           const int grain = noise(3);
                                           return Px{std::uint16_t(std::min(255, x / 4 + grain)),
                                                     std::uint16_t(std::min(255, y / 4 + grain)),
                                                     std::uint16_t((x + y) / 8 % 256), 255};
                                         })},
      {"grey photo", make(900, 700, false,
                          [&](int x, int y) {
                            const std::uint16_t v = std::uint16_t((smooth(x, y) + noise(16)) % 256);
                            return Px{v, v, v, 255};
                          })},
      {"photo with alpha", make(600, 800, false,
                                [&](int x, int y) {
                                  return Px{std::uint16_t((smooth(x, y) + noise(20)) % 256),
                                            noise(256), std::uint16_t(y % 256),
                                            std::uint16_t(x % 256)};
                                })},
      {"screenshot", make(1280, 720, false,
                          [](int x, int y) {
                            // Long runs of one colour make this one Flat, so chooseBySample is off
                            // and both encodes below use the same settings; it covers the flat
                            // path, not the sampling.
                            const bool bar =
                                y<40, text = y> 100 && (x / 6 + y / 11) % 7 == 0 && x % 6 < 3;
                            const std::uint16_t v = bar ? 60 : text ? 20 : 240;
                            return Px{v, v, std::uint16_t(bar ? 120 : v), 255};
                          })},
  };
  bool paidOff = false;  // on smooth shading a fixed filter with string matching wins
  for (const auto& [name, image] : images) {
    SCOPED_TRACE(name);
    const RgbaRows rows = rowsOf(image);
    for (const Effort& sampled :
         {defaultEffort(contentOf(rows)), effortForQuality(90, contentOf(rows)),
          effortForQuality(60, contentOf(rows))}) {
      // Only the sampling is switched off; level, strategy and filters stay as the quality or
      // default set them: per-row filter with Z_RLE for the photos.
      Effort old = sampled;
      old.chooseBySample = false;
      const auto file = encodePng(rows, sampled);
      const std::size_t oldSize = encodePng(rows, old).size();
      EXPECT_LE(file.size(), oldSize);
      paidOff = paidOff || file.size() < oldSize;
      expectSame(image, decode(file));
      // Sized up front, so that the reference each thread writes through stays valid; no two
      // threads share an element, and the results are read only after all have been joined.
      std::vector<std::vector<std::uint8_t>> together(4);
      std::vector<std::thread> threads;
      for (auto& out : together)
        threads.emplace_back([&rows, &sampled, &out] { out = encodePng(rows, sampled); });
      for (auto& t : threads) t.join();
      for (const auto& out : together) EXPECT_TRUE(out == file);
    }
  }
  // Without this, a sampler that always returned the old settings would pass the size check.
  EXPECT_TRUE(paidOff);
  EXPECT_TRUE(defaultEffort(Content::Photo).chooseBySample);
  EXPECT_FALSE(defaultEffort(Content::Flat).chooseBySample);
  // A filter or run-length matching asked for by the quality's units digit is kept.
  for (int quality : {61, 75, 98, 99, 5})
    EXPECT_FALSE(effortForQuality(quality, Content::Photo).chooseBySample) << quality;
}

TEST(PngEncoder, RefusesAnEmptyImage) {
  // The pixel vector is empty, so the exception must come before the row callback is used.
  const Image im{0, 5, false, {}};
  EXPECT_THROW(encodePng(rowsOf(im), Effort{}), std::invalid_argument);
}

}  // namespace
}  // namespace tarnwick::png
