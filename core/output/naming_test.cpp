#include "core/output/naming.h"

#include <gtest/gtest.h>

namespace tarnwick::output {
namespace {

TEST(OutputFileName, FollowsTheNamingExamples) {
  struct Case {
    const char* input;
    const char* extension;
    const char* suffix;
    const char* want;
  };
  const Case cases[] = {
      {"My Photo (1).heic", "jpeg", "resized", "My_Photo__1_-resized.jpeg"},
      {"report.final.pdf", "pdf", "unlocked", "report.final-unlocked.pdf"},
      {"photo.png", "webp", "", "photo.webp"},
      {"scan", "png", "resized", "-resized.png"},
      {"Caf\xC3\xA9.png", "png", "resized", "Caf_-resized.png"},
      {"holiday.png", "webp", "convert", "holiday-convert.webp"},
      {"holiday.png", "jpeg", "resize", "holiday-resize.jpeg"},
      // A character outside the BMP is two UTF-16 code units, so two underscores.
      {"smile\xF0\x9F\x98\x80.png", "png", "", "smile__.png"},
      // A stray byte that is not UTF-8 still becomes a single underscore.
      {"bad\xFF.png", "png", "", "bad_.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outputFileName(c.input, c.extension, c.suffix), c.want) << c.input;
  }
}

TEST(BaseName, DropsOnlyTheLastSegment) {
  EXPECT_EQ(baseName("a.b.png"), "a.b");
  EXPECT_EQ(baseName(".png"), "");
  EXPECT_EQ(baseName("noext"), "");
  EXPECT_EQ(baseName("trailing."), "trailing");
}

TEST(SameFormatTarget, SplitsStemExtensionAndMediaType) {
  struct Case {
    const char* name;
    const char* stem;
    const char* extension;
    const char* mediaType;
  };
  const Case cases[] = {
      {"photo.png", "photo", "png", "image/png"},
      {"photo.JPG", "photo", "jpg", "image/jpeg"},
      {"Photo.PNG", "Photo", "png", "image/png"},
      {"a.b.png", "a.b", "png", "image/png"},
      {"scan.jpeg", "scan", "jpeg", "image/jpeg"},
      {"scan.tif", "scan", "tif", "image/tif"},
      {"scan", "scan", "png", "image/png"},
      {"scan.", "scan.", "png", "image/png"},
      {"My Photo.WebP", "My Photo", "webp", "image/webp"},
  };
  for (const auto& c : cases) {
    auto t = sameFormatTarget(c.name);
    EXPECT_EQ(t.stem, c.stem) << c.name;
    EXPECT_EQ(t.extension, c.extension) << c.name;
    EXPECT_EQ(t.mediaType, c.mediaType) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::output
