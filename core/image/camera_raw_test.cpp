// Camera raw files are read in-process: a small DNG made here (a Bayer mosaic of four flat
// colour patches) decodes to the right size, orientation and colours; plain TIFFs still go
// to the TIFF reader, and raw files that cannot be read fail with one clear line.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/image/convert_image.h"
#include "core/image/decode_pixels.h"
#include "core/image/probe_image.h"
#include "core/image/test_fixtures.h"

namespace tarnwick::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
  double r, g, b;
};

// Patches as linear camera values (0..1): top left red, top right green, bottom left blue,
// bottom right grey.
Rgb patchAt(int x, int y, int w, int h) {
  const bool right = x >= w / 2, bottom = y >= h / 2;
  if (!right && !bottom) return {0.8, 0.05, 0.05};
  if (right && !bottom) return {0.05, 0.8, 0.05};
  if (!right && bottom) return {0.05, 0.05, 0.8};
  return {0.4, 0.4, 0.4};
}

Bytes readFile(const std::string& path) {
  Bytes out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f))
      out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return out;
}

// A DNG of w x h with an RGGB mosaic, linear sRGB as the camera's colour space and the given
// orientation tag.
Bytes makeDng(int w, int h, int orientation) {
  char path[] = "/tmp/tarnwick-dng-XXXXXX";
  const int fd = ::mkstemp(path);
  ::close(fd);
  TIFF* tif = TIFFOpen(path, "w");
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  TIFFSetField(tif, TIFFTAG_MAKE, "Tarnwick");
  TIFFSetField(tif, TIFFTAG_MODEL, "Test Camera");
  const std::uint16_t repeat[2] = {2, 2};
  TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
  const std::uint8_t pattern[4] = {0, 1, 1, 2};  // R G / G B
  TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
  const std::uint8_t version[4] = {1, 4, 0, 0};
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, version);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Tarnwick Test Camera");
  // XYZ (D65) to camera: the sRGB matrix, so the camera's values are linear sRGB.
  const float matrix[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                           0.0415f, 0.0557f,  -0.2040f, 1.0570f};
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  const float neutral[3] = {1, 1, 1};
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  const std::uint32_t white = 65535;
  TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
  std::vector<std::uint16_t> row(w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = patchAt(x, y, w, h);
      const int site = (y % 2) * 2 + (x % 2);
      const double v = pattern[site] == 0 ? c.r : pattern[site] == 1 ? c.g : c.b;
      row[x] = std::uint16_t(v * 65535);
    }
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
  Bytes bytes = readFile(path);
  std::remove(path);
  return bytes;
}

struct Pixel {
  int r, g, b;
};

Pixel pixelAt(const DecodedPixels& px, int x, int y) {
  const std::uint8_t* p = px.bgra.data() + (std::size_t(y) * px.width + x) * 4;
  return {p[2], p[1], p[0]};
}

TEST(CameraRaw, DngDecodesWithItsSizeAndColours) {
  const Bytes dng = makeDng(64, 48, 1);
  ASSERT_FALSE(dng.empty());
  const ImageSize size = probeImage(dng);
  EXPECT_EQ(size.width, 64u);
  EXPECT_EQ(size.height, 48u);
  const DecodedPixels px = decodePixels(dng);
  ASSERT_EQ(px.width, 64);
  ASSERT_EQ(px.height, 48);
  // The centre of each patch, away from the demosaic's seams.
  const Pixel red = pixelAt(px, 16, 12), green = pixelAt(px, 48, 12), blue = pixelAt(px, 16, 36),
              grey = pixelAt(px, 48, 36);
  EXPECT_GT(red.r, red.g + 80) << red.r << " " << red.g << " " << red.b;
  EXPECT_GT(red.r, red.b + 80);
  EXPECT_GT(green.g, green.r + 80) << green.r << " " << green.g << " " << green.b;
  EXPECT_GT(green.g, green.b + 80);
  EXPECT_GT(blue.b, blue.r + 80) << blue.r << " " << blue.g << " " << blue.b;
  EXPECT_GT(blue.b, blue.g + 80);
  EXPECT_LT(std::abs(grey.r - grey.g), 24) << grey.r << " " << grey.g << " " << grey.b;
  EXPECT_LT(std::abs(grey.b - grey.g), 24);
  EXPECT_GT(grey.g, 60);
}

// Orientation 6 (turn 90 degrees clockwise): the sides swap, and the red patch (top left as
// stored) ends at the top right.
TEST(CameraRaw, OrientationIsApplied) {
  const Bytes dng = makeDng(64, 48, 6);
  const ImageSize size = probeImage(dng);
  EXPECT_EQ(size.width, 48u);
  EXPECT_EQ(size.height, 64u);
  const DecodedPixels px = decodePixels(dng);
  ASSERT_EQ(px.width, 48);
  ASSERT_EQ(px.height, 64);
  const Pixel topRight = pixelAt(px, 36, 16);
  EXPECT_GT(topRight.r, topRight.g + 80) << topRight.r << " " << topRight.g << " " << topRight.b;

  const EncodedBlob png = convertImage(dng, "png", 90);
  EXPECT_EQ(testing::identify(png.bytes), "PNG 48 64");
}

bool isOneClearLine(const std::string& text) {
  return !text.empty() && text.find('\n') == std::string::npos &&
         text.find("/tmp") == std::string::npos && text.find(" @ ") == std::string::npos &&
         text.find("agick") == std::string::npos && text.find("delegate") == std::string::npos;
}

TEST(CameraRaw, PlainTiffStillReadsAndBrokenRawsFailClearly) {
  const Bytes tiff = testing::makeImage("-size 30x20 xc:red", "tiff");
  EXPECT_EQ(testing::identify(convertImage(tiff, "png", 90).bytes), "PNG 30 20");

  Bytes truncated = makeDng(64, 48, 1);
  truncated.resize(truncated.size() / 3);
  const Bytes headers[] = {
      truncated,
      Bytes{'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 'C', 'C', 'D', '-', 'R', 'A', 'W', ' '},
      Bytes{0, 'M', 'R', 'M', 0, 0, 0, 8, 0, 'P', 'R', 'D', 0, 0, 0, 0},
      Bytes{'I', 'I', 'R', 'O', 8, 0, 0, 0, 0, 0, 0, 0},
      Bytes{'I', 'I', 0x1a, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R', 0, 0},
  };
  for (const Bytes& bytes : headers) {
    try {
      convertImage(bytes, "png", 90);
      ADD_FAILURE() << "a broken raw converted";
    } catch (const ImageError& e) {
      EXPECT_TRUE(isOneClearLine(e.what())) << e.what();
    }
  }
}

}  // namespace
}  // namespace tarnwick::image
