// convertImage, compressImage and resizeImage against the real engine; results are read
// back with ImageMagick's identify.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/compress_image.h"
#include "core/image/convert_image.h"
#include "core/image/formats.h"
#include "core/image/resize_image.h"
#include "core/image/test_fixtures.h"

namespace tarnwick::image {
namespace {

using testing::identify;
using testing::makeImage;

// Built on first use and then shared by reference, so the large photo is generated once for the
// whole test program.
const std::vector<std::uint8_t>& photo4000x3000() {
  static const auto bytes = makeImage("-size 4000x3000 gradient:red-blue", "jpeg");
  return bytes;
}

// Each want is format, width and height as identify prints them. A linked box takes the smaller
// ratio: 4000 x 3000 in 800 x 800 scales by 0.2 to 800 x 600. A missing side becomes the image's
// own, so {0, 1080} is a 4000 x 1080 box, scaled by 0.36 to 1440 x 1080.
TEST(ResizeImage, SizesFollowTheRequestRules) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    ResizeRequest request;
    const char* want;
  };
  const auto small = makeImage("-size 800x600 xc:green", "png");
  const Case cases[] = {
      {"linked box", photo4000x3000(), {800, 800, true}, "PNG 800 600"},
      {"unlinked box", photo4000x3000(), {800, 800, false}, "PNG 800 800"},
      {"aspect option missing keeps proportions", photo4000x3000(), {800, 800, {}}, "PNG 800 600"},
      {"width 0 takes the image's width", photo4000x3000(), {0, 1080, {}}, "PNG 1440 1080"},
      {"missing width likewise", photo4000x3000(), {{}, 1080, true}, "PNG 1440 1080"},
      {"enlarges to fit", small, {1920, 1080, {}}, "PNG 1440 1080"},
      {"own size is not resized", small, {800, 600, false}, "PNG 800 600"},
      {"nothing requested", small, {0, 0, false}, "PNG 800 600"},
      {"not a number counts as missing", small, {std::nan(""), 300, true}, "PNG 400 300"},
  };
  for (const auto& c : cases) {
    EncodedBlob out = resizeImage(c.input, c.request, "png");
    EXPECT_EQ(out.mediaType, "image/png") << c.name;
    EXPECT_EQ(identify(out.bytes), c.want) << c.name;
  }
}

TEST(ResizeImage, GeometryAndRefusals) {
  // In ImageMagick's geometry a plain size is a box to fit inside, and a trailing ! forces exactly
  // that size.
  EXPECT_EQ(*resizeGeometry({800, 800, true}, 4000, 3000), "800x800");
  EXPECT_EQ(*resizeGeometry({800, 800, false}, 4000, 3000), "800x800!");
  // The fraction is cut off, not rounded, and the 0 is replaced by the image's height.
  EXPECT_EQ(*resizeGeometry({800.9, 0, {}}, 4000, 3000), "800x3000");
  // A request for the size the image already has gives no geometry at all, so there is nothing to
  // resize.
  EXPECT_FALSE(resizeGeometry({4000, 3000, false}, 4000, 3000));
  // A negative side is an error, unlike 0 or NaN, which count as missing. The next line checks
  // that resizeImage lets the same error through.
  EXPECT_THROW(resizeGeometry({-1, 100, {}}, 10, 10), ImageError);
  EXPECT_THROW(resizeImage(photo4000x3000(), {100, -5, {}}, "png"), ImageError);
}

// No options are passed, so this fixes the default quality. identify estimates %Q from the JPEG's
// quantization tables, so the number comes from the file itself.
TEST(ResizeImage, WritesAtQuality90) {
  EncodedBlob out = resizeImage(photo4000x3000(), {400, 300, {}}, "jpeg");
  EXPECT_EQ(identify(out.bytes, "%m %w %h %Q"), "JPEG 400 300 90");
}

TEST(CompressImage, ClampsQualityTo10Through100) {
  const auto input = makeImage("-size 64x48 gradient:", "png");
  // One value below the range, one above and one inside it: the last shows that the clamp leaves a
  // valid quality alone.
  EXPECT_EQ(identify(compressImage(input, 5, "jpeg").bytes, "%Q"), "10");
  EXPECT_EQ(identify(compressImage(input, 150, "jpeg").bytes, "%Q"), "100");
  EXPECT_EQ(identify(compressImage(input, 55, "jpeg").bytes, "%Q"), "55");
  // convertImage passes the quality on; the engine itself holds it to 1..100.
  EXPECT_EQ(identify(convertImage(input, "jpeg", 5).bytes, "%Q"), "5");
  EXPECT_EQ(identify(convertImage(input, "jpeg", 0).bytes, "%Q"), "1");
}

TEST(ConvertImage, JpgAndJpegAreTheSameFormat) {
  const auto input = makeImage("-size 64x48 gradient:", "png");
  EncodedBlob jpg = convertImage(input, "jpg", 80);
  EncodedBlob jpeg = convertImage(input, "jpeg", 80);
  EXPECT_EQ(jpg.mediaType, "image/jpeg");
  EXPECT_EQ(jpeg.mediaType, "image/jpeg");
  // Comparing whole files also relies on the encoder writing nothing that changes from run to run,
  // such as a time.
  EXPECT_EQ(jpg.bytes, jpeg.bytes);
}

// Every editor format either gives a file identify reads as that format, or fails with a
// clear error (camera-raw formats have no writer).
TEST(ConvertImage, EveryEditorFormatWritesOrFailsClearly) {
  const auto input = makeImage("-size 64x48 gradient:red-blue", "png");
  // Looked up with at(), which throws for an unknown key, so an editor format added without an
  // entry here fails the test and is not passed over.
  const std::map<std::string_view, std::string> identifiedAs = {
      {"jpeg", "JPEG"}, {"jpg", "JPEG"},  {"png", "PNG"},   {"gif", "GIF"},
      {"bmp", "BMP"},   {"webp", "WEBP"}, {"avif", "AVIF"}, {"heic", "HEIC"},
      {"tiff", "TIFF"}, {"tif", "TIFF"},  {"ico", "ICO"},   {"psd", "PSD"},
  };
  for (const auto& f : editorFormats()) {
    if (isCameraRawFormat(f.value)) {
      try {
        convertImage(input, f.value, 90);
        ADD_FAILURE() << f.value << " should not be writable";
      } catch (const ImageError& e) {
        // The text has been through userSentence in convertImage, so this also requires that
        // function to leave the sentence as it is.
        EXPECT_EQ(std::string(e.what()), kCameraRawNotWritable);
      }
      continue;
    }
    if (f.value == "svg") continue;  // see output_formats_test
    EncodedBlob out = convertImage(input, f.value, 90);
    EXPECT_EQ(out.mediaType, *outputMediaType(f.value));
    std::string magick = identify(out.bytes, "%m", f.value == "ico" ? "ico" : "");
    // identify names AVIF files by the HEIC coder that reads them.
    if (f.value == "avif" && magick == "HEIC") magick = "AVIF";
    EXPECT_EQ(magick, identifiedAs.at(f.value)) << f.value;
  }
}

// The HEIC input is written by convertImage itself, so writing and reading are both covered. The
// format chosen for image/heif is then used as the output format, as a caller would.
TEST(ConvertImage, HeifInputBecomesJpegByDefault) {
  const auto heic = convertImage(makeImage("-size 64x48 gradient:", "png"), "heic", 80);
  EXPECT_EQ(formatFromMediaType("image/heif"), "jpeg");
  EncodedBlob out = convertImage(heic.bytes, formatFromMediaType("image/heif"), 90);
  EXPECT_EQ(identify(out.bytes), "JPEG 64 48");
}

}  // namespace
}  // namespace tarnwick::image

namespace tarnwick::image {
namespace {

// Sizes are those of the image as displayed: a photo stored 60 x 40 with "turn 90" shows
// 40 x 60, and every output stands upright whatever the format keeps of the tag.
TEST(EncodeOperations, TurnImagesUprightByTheirOrientationTag) {
  // Orientation 6 asks for a quarter turn clockwise, which makes the stored 60 x 40 display as 40
  // x 60.
  const auto turned = testing::withExifOrientation(makeImage("-size 60x40 xc:red", "jpeg"), 6);
  // The request equals the displayed size. TopLeft shows that the tag was reset with the turn;
  // left at 6, a viewer would turn the picture a second time.
  EXPECT_EQ(identify(resizeImage(turned, {40, 60, false}, "jpeg").bytes, "%m %w %h %[orientation]"),
            "JPEG 40 60 TopLeft");
  // The box is applied after the turn: 40 x 60 scales by a third to 13 x 20. Measured before it,
  // the result would lie on its side as 20 x 13.
  EXPECT_EQ(identify(resizeImage(turned, {20, 20, true}, "png").bytes), "PNG 13 20");
  EXPECT_EQ(identify(convertImage(turned, "webp", 80).bytes), "WEBP 40 60");
  EXPECT_EQ(identify(compressImage(turned, 50, "png").bytes), "PNG 40 60");
}

// An empty request keeps the image's size, so only quality and metadata differ between the two
// calls. With the comment stripped %c prints nothing, which leaves the space at the end of the
// second expected text.
TEST(ResizeImage, QualityAndMetadataWhenAsked) {
  const auto tagged = makeImage("-size 64x48 gradient: -set comment 'kept?'", "jpeg");
  EXPECT_EQ(identify(resizeImage(tagged, {}, "jpeg").bytes, "%Q %c"), "90 kept?");
  EXPECT_EQ(identify(resizeImage(tagged, {}, "jpeg", {55, true}).bytes, "%Q %c"), "55 ");
}

}  // namespace
}  // namespace tarnwick::image
