/*
 * Checks the naming functions against two sets of cases. The first three tests read theirs from a
 * JSON file whose path is the build-time macro TARNWICK_NAMING_CASES, one array per function, so
 * the core and the page are held to the same answers. The remaining tests keep their cases here.
 */
#include "core/output/naming.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwick::output {
namespace {

// The cases shared with the page's naming (frontend/shell/saving/fileNames.test.ts).
nlohmann::json namingCases() {
  std::ifstream in(TARNWICK_NAMING_CASES);
  // Without this check a wrong path would show up as a JSON parse error instead of naming the
  // file.
  if (!in) throw std::runtime_error("cannot open " + std::string(TARNWICK_NAMING_CASES));
  return nlohmann::json::parse(in);
}

TEST(SharedNamingCases, OutputFileName) {
  for (const auto& c : namingCases().at("outputFileName")) {
    EXPECT_EQ(outputFileName(c.at("input").get<std::string>(), c.at("extension").get<std::string>(),
                             c.at("suffix").get<std::string>()),
              c.at("expected").get<std::string>())
        << c.dump();
  }
}

TEST(SharedNamingCases, BaseName) {
  for (const auto& c : namingCases().at("baseName"))
    EXPECT_EQ(baseName(c.at("name").get<std::string>()), c.at("expected").get<std::string>())
        << c.dump();
}

TEST(SharedNamingCases, SanitizeFileName) {
  for (const auto& c : namingCases().at("sanitizeFileName"))
    EXPECT_EQ(sanitizeFileName(c.at("name").get<std::string>()),
              c.at("expected").get<std::string>())
        << c.dump();
}

// Bytes that are not UTF-8 cannot reach the page, so this case is the core's own.
TEST(SanitizeFileName, StrayByteBecomesOneUnderscore) {
  // The byte after 0xFF is a dot and not a continuation byte, so just the one byte is replaced and
  // the extension survives.
  EXPECT_EQ(outputFileName("bad\xFF.png", "png"), "bad_.png");
  // 0xE2 announces three bytes but two are left, so it counts alone; 0x82 cannot start a sequence
  // and counts alone too.
  EXPECT_EQ(sanitizeFileName("\xE2\x82"), "__");  // a truncated sequence, byte by byte
}

TEST(SameFormatTarget, SplitsStemExtensionAndMediaType) {
  struct Case {
    const char* name;
    const char* stem;
    const char* extension;
    const char* mediaType;
  };
  // "a.b.png" shows that the last dot decides, and "scan" and "scan." that the png fallback leaves
  // the stem whole.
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
