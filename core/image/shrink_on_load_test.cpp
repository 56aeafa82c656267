// Reductions that decode JPEG and WebP at a reduced size: the same output size, orientation
// and metadata as a full decode, and pixels close to a full-decode Lanczos reduction.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/image/convert_image.h"
#include "core/image/preview_image.h"
#include "core/image/read_shrunk.h"
#include "core/image/resize_image.h"
#include "core/image/test_fixtures.h"

namespace tarnwick::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& fixture(const std::string& args, const std::string& format) {
  static std::map<std::string, Bytes> made;
  auto& bytes = made[args + format];
  if (bytes.empty()) bytes = testing::makeImage(args, format);
  return bytes;
}

// Photo-like: smooth areas, an edge and sensor noise. Drawn once a size, in a file that the
// fixtures of every variant are converted from.
std::string photoArgs(int w, int h) {
  static struct Files {
    std::map<std::pair<int, int>, std::string> paths;
    ~Files() {
      for (const auto& [size, path] : paths) std::remove(path.c_str());
    }
  } files;
  std::string& path = files.paths[{w, h}];
  if (path.empty()) {
    // Each test runs in a process of its own, in parallel: one file each.
    path = ::testing::TempDir() + "shrink-photo-" + std::to_string(::getpid()) + "-" +
           std::to_string(w) + "x" + std::to_string(h) + ".png";
    testing::runCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                        " -seed 5 plasma:fractal -blur 0x1 -attenuate 0.4 +noise Gaussian"
                        " -fill none -stroke black -strokewidth 3 -draw 'line 0,0 " +
                        std::to_string(w) + "," + std::to_string(h) + "' " + path);
  }
  return path;
}

const Bytes& photo(int w, int h, const std::string& extra = "") {
  return fixture(photoArgs(w, h) + " " + extra + " -quality 92", "jpeg");
}

Magick::Image decoded(const Bytes& bytes) {
  Magick::Image image;
  image.read(Magick::Blob(bytes.data(), bytes.size()));
  return image;
}

// PSNR over the RGB channels, 8 bits each.
double psnr(Magick::Image a, Magick::Image b) {
  EXPECT_EQ(a.columns(), b.columns());
  EXPECT_EQ(a.rows(), b.rows());
  if (a.columns() != b.columns() || a.rows() != b.rows()) return 0;
  for (Magick::Image* image : {&a, &b}) {
    if (image->colorSpace() != Magick::sRGBColorspace) image->colorSpace(Magick::sRGBColorspace);
  }
  const std::size_t n = a.columns() * a.rows() * 3;
  std::vector<std::uint8_t> pa(n), pb(n);
  a.write(0, 0, a.columns(), a.rows(), "RGB", Magick::CharPixel, pa.data());
  b.write(0, 0, b.columns(), b.rows(), "RGB", Magick::CharPixel, pb.data());
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += double(pa[i] - pb[i]) * double(pa[i] - pb[i]);
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// What a full decode gives: the upright image reduced with Lanczos to w x h.
Magick::Image reference(const Bytes& bytes, std::size_t w, std::size_t h) {
  Magick::Image image = detail::readUprightImage(bytes);
  image.filterType(Magick::LanczosFilter);
  Magick::Geometry size(w, h);
  size.aspect(true);
  image.resize(size);
  return image;
}

// The size today's full read gives for the request.
std::pair<std::size_t, std::size_t> fullReadSize(const Bytes& bytes, const ResizeRequest& request) {
  Magick::Image image = detail::readUprightImage(bytes);
  if (auto geometry = resizeGeometry(request, image.columns(), image.rows())) {
    image.resize(Magick::Geometry(*geometry));
  }
  return {image.columns(), image.rows()};
}

// The JPEG with an APP2 ICC profile of 132 bytes (a header and no tags: nothing reads it
// as colour, everything carries it).
Bytes withIccProfile(Bytes jpeg) {
  Bytes profile(132, 0);
  profile[3] = 132;
  profile[36] = 'a', profile[37] = 'c', profile[38] = 's', profile[39] = 'p';
  const std::string id("ICC_PROFILE\0\1\1", 14);
  const std::size_t length = 2 + id.size() + profile.size();
  Bytes app2 = {0xFF, 0xE2, std::uint8_t(length >> 8), std::uint8_t(length)};
  app2.insert(app2.end(), id.begin(), id.end());
  app2.insert(app2.end(), profile.begin(), profile.end());
  jpeg.insert(jpeg.begin() + 2, app2.begin(), app2.end());
  return jpeg;
}

// On these pictures a reduced read lands at 51 to 64 dB from the full-decode reduction and
// vipsthumbnail at about 47; point sampling falls to about 21 dB, a box filter to under 45.
constexpr double kMinPsnr = 45;

TEST(ShrinkOnLoad, GivesTheSizeOfAFullReadForEveryOrientation) {
  struct Case {
    int w, h;
    std::optional<double> width, height;
    std::optional<bool> keepAspect;
  };
  const Case cases[] = {
      {1200, 900, 300, 300, std::nullopt},  // fit: 300 x 225
      {1200, 900, 300, 300, false},         // stretch to the box
      {1200, 900, 150, std::nullopt, std::nullopt},
      {1200, 900, std::nullopt, 100, std::nullopt},
      {1201, 899, 37, 500, std::nullopt},  // odd sides, one side decides
      {1200, 900, 599, 449, false},        // just under half
      {1200, 900, 1, 1, false},
      {900, 1200, 60, 450, false},  // one side reduced by 15, the other by 2.7
  };
  for (const Case& c : cases) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      const Bytes input = testing::withExifOrientation(
          fixture("-size " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                      " gradient:red-blue -quality 90",
                  "jpeg"),
          orientation);
      ResizeRequest request{c.width, c.height, c.keepAspect};
      const auto [w, h] = fullReadSize(input, request);
      const EncodedBlob out = resizeImage(input, request, "png");
      EXPECT_EQ(testing::identify(out.bytes), "PNG " + std::to_string(w) + " " + std::to_string(h))
          << c.w << "x" << c.h << " orientation " << orientation;
    }
  }
  const Bytes photo4k = fixture("-size 4000x3000 gradient: -quality 80", "jpeg");
  EXPECT_EQ(testing::identify(resizeImage(photo4k, {800, 800, true}, "webp").bytes),
            "WEBP 800 600");
  EXPECT_EQ(testing::identify(resizeImage(photo4k, {800, 800, false}, "webp").bytes),
            "WEBP 800 800");
}

TEST(ShrinkOnLoad, TakesTheReducedReadOnlyForReductionsByHalfOrMore) {
  const Bytes& jpeg = photo(800, 600);
  const auto fit = [](std::size_t w, std::size_t h) {
    return [=](std::size_t, std::size_t) { return std::optional(detail::PixelSize{w, h}); };
  };
  EXPECT_TRUE(detail::readShrunkUpright(jpeg, fit(400, 300)));
  EXPECT_FALSE(detail::readShrunkUpright(jpeg, fit(401, 300)));
  EXPECT_FALSE(detail::readShrunkUpright(jpeg, fit(400, 600)));
  const Bytes png = fixture(photoArgs(800, 600), "png");
  EXPECT_FALSE(detail::readShrunkUpright(png, fit(100, 75)));
}

TEST(ShrinkOnLoad, MatchesAFullDecodeLanczosReduction) {
  struct Case {
    const char* name;
    Bytes input;
    double width, height;
  };
  const Bytes& plain = photo(2400, 1600);
  const Case cases[] = {
      {"baseline 1/8", plain, 60, 60},
      {"baseline 1/4", plain, 100, 100},
      {"baseline 1/2", plain, 300, 300},
      {"baseline, no DCT scaling", plain, 800, 800},
      {"progressive", photo(2400, 1600, "-interlace JPEG"), 200, 200},
      {"4:4:4", photo(2400, 1600, "-sampling-factor 1x1"), 200, 200},
      {"greyscale", photo(2400, 1600, "-colorspace Gray"), 200, 200},
      {"CMYK", photo(2400, 1600, "-colorspace CMYK"), 200, 200},
      {"turned", testing::withExifOrientation(plain, 6), 200, 200},
      {"mirrored", testing::withExifOrientation(plain, 7), 200, 200},
      {"lossy WebP", fixture(photoArgs(2400, 1600) + " -quality 92", "webp"), 200, 200},
      {"lossless WebP", fixture(photoArgs(1200, 800) + " -define webp:lossless=true", "webp"), 200,
       200},
  };
  for (const Case& c : cases) {
    const EncodedBlob out = resizeImage(c.input, {c.width, c.height, std::nullopt}, "png");
    Magick::Image got = decoded(out.bytes);
    EXPECT_GT(psnr(got, reference(c.input, got.columns(), got.rows())), kMinPsnr) << c.name;
  }
}

TEST(ShrinkOnLoad, KeepsTransparencyOfWebP) {
  // Opaque red over transparent: the reduced edge must not pick up colour from transparent
  // pixels, and transparency survives.
  const Bytes input = fixture(
      "-size 1200x800 xc:'rgba(0,255,0,0)' -fill red -draw 'rectangle 0,0 599,799'"
      " -define webp:lossless=true",
      "webp");
  const EncodedBlob out = resizeImage(input, {100, 100, std::nullopt}, "png");
  Magick::Image got = decoded(out.bytes);
  ASSERT_EQ(got.columns(), 100u);
  ASSERT_EQ(got.rows(), 67u);
  EXPECT_TRUE(got.matte());
  std::vector<std::uint8_t> rgba(100 * 67 * 4);
  got.write(0, 0, 100, 67, "RGBA", Magick::CharPixel, rgba.data());
  const auto at = [&](int x, int c) { return int(rgba[std::size_t(30 * 100 + x) * 4 + c]); };
  EXPECT_EQ(at(10, 0), 255);
  EXPECT_EQ(at(10, 3), 255);
  EXPECT_GE(at(49, 0), 250);  // the edge: red, partly covering
  EXPECT_LE(at(49, 1), 5);
  EXPECT_EQ(at(90, 3), 0);
}

TEST(ShrinkOnLoad, KeepsWhatAFullReadKeeps) {
  // An ICC profile, a comment and an orientation, from a progressive greyscale and a CMYK
  // JPEG: the reduced read writes what the full read writes.
  for (const std::string extra : {"-interlace JPEG", "-colorspace Gray", "-colorspace CMYK"}) {
    Bytes input = fixture(photoArgs(1200, 900) + " " + extra +
                              " -set comment 'kept words' -density 300 -units PixelsPerInch"
                              " -quality 90",
                          "jpeg");
    input = testing::withExifOrientation(withIccProfile(input), 6);
    const std::string format = "%[colorspace] %[interlace] %c %x %[exif:orientation] %[profiles]";
    const EncodedBlob full = convertImage(input, "jpg", 90);
    const EncodedBlob reduced = resizeImage(input, {100, 100, std::nullopt}, "jpg");
    EXPECT_EQ(testing::identify(reduced.bytes, format), testing::identify(full.bytes, format))
        << extra;
    EXPECT_NE(testing::identify(reduced.bytes, "%c"), "") << extra;
    ResizeEncoding strip;
    strip.stripMetadata = true;
    const EncodedBlob stripped = resizeImage(input, {100, 100, std::nullopt}, "jpg", strip);
    EXPECT_EQ(testing::identify(stripped.bytes, "%c%[profiles]"), "") << extra;
    EXPECT_EQ(testing::identify(stripped.bytes, "%w %h"), "75 100") << extra;
  }
}

TEST(ShrinkOnLoad, KeepsTheProfilesOfAWebP) {
  // Read from the file's chunks without the engine's decode: the same profiles, no turn.
  const std::string jpeg =
      ::testing::TempDir() + "shrink-profiles-" + std::to_string(::getpid()) + ".jpg";
  const Bytes source = testing::withExifOrientation(
      withIccProfile(fixture(photoArgs(800, 600) + " -quality 90", "jpeg")), 6);
  if (FILE* f = std::fopen(jpeg.c_str(), "wb")) {
    std::fwrite(source.data(), 1, source.size(), f);
    std::fclose(f);
  }
  const Bytes webp = fixture(jpeg + " -quality 90", "webp");
  std::remove(jpeg.c_str());
  ASSERT_EQ(testing::identify(webp, "%[profiles]"), "exif,icc");
  const std::string format = "%[profiles] %[orientation]";
  const EncodedBlob full = convertImage(webp, "jpg", 90);
  const EncodedBlob reduced = resizeImage(webp, {100, 100, std::nullopt}, "jpg");
  EXPECT_EQ(testing::identify(reduced.bytes, format), testing::identify(full.bytes, format));
  EXPECT_EQ(testing::identify(reduced.bytes, "%w %h"), "100 75");
}

TEST(ShrinkOnLoad, RefusesAndReportsAsAFullReadDoes) {
  const Bytes& jpeg = photo(1200, 900);
  // Cut in the middle of the scan: the full read's error, whatever the size asked for.
  const Bytes truncated(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2));
  std::string fullError, reducedError;
  try {
    resizeImage(truncated, {}, "png");
  } catch (const ImageError& e) {
    fullError = e.what();
  }
  try {
    resizeImage(truncated, {100, 100, std::nullopt}, "png");
  } catch (const ImageError& e) {
    reducedError = e.what();
  }
  EXPECT_FALSE(fullError.empty());
  EXPECT_EQ(reducedError, fullError);
  // A header declaring 30000 x 30000 pixels is refused before anything is decoded.
  Bytes huge = fixture("-size 64x64 xc:gray -quality 90", "jpeg");
  for (std::size_t i = 2; i + 9 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = 30000 >> 8;
      huge[i + 6] = 30000 & 0xFF;
      huge[i + 7] = 30000 >> 8;
      huge[i + 8] = 30000 & 0xFF;
      break;
    }
  }
  EXPECT_THROW(
      {
        try {
          resizeImage(huge, {100, 100, std::nullopt}, "png");
        } catch (const ImageError& e) {
          EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
          throw;
        }
      },
      ImageError);
}

TEST(ShrinkOnLoad, PreviewsFitTheBoxUpright) {
  const Bytes input = testing::withExifOrientation(photo(2400, 1600), 8);
  const EncodedBlob preview = previewImage(input, 300, 300);
  EXPECT_EQ(preview.mediaType, "image/jpeg");
  Magick::Image got = decoded(preview.bytes);
  EXPECT_EQ(got.columns(), 200u);
  EXPECT_EQ(got.rows(), 300u);
  EXPECT_GT(psnr(got, reference(input, 200, 300)), 30);  // JPEG at quality 85
  EXPECT_EQ(testing::identify(preview.bytes, "%[profiles]%c"), "");
}

}  // namespace
}  // namespace tarnwick::image
