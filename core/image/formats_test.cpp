/*
 * Holds the format tables to their rules through the public lookups. The editor list is checked as
 * the complete set, then the aliases and the input media types by chosen cases, and last the batch
 * and PDF lists against the editor's rows, on which they depend. A new format therefore usually
 * means changing the counts or joined strings here as well.
 */
#include "core/image/formats.h"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace tarnwick::image {
namespace {

TEST(EditorFormats, TwentySevenValuesEachMappedToMagickAndMediaType) {
  auto formats = editorFormats();
  // Stops the test on a wrong size, since front() and back() below need a list that is not empty.
  ASSERT_EQ(formats.size(), 27u);
  EXPECT_EQ(formats.front().value, "jpeg");
  EXPECT_EQ(formats.back().value, "x3f");
  // A set drops repeats, so its final size of 27 shows that no value occurs twice.
  std::set<std::string_view> values;
  for (const auto& f : formats) {
    values.insert(f.value);
    EXPECT_TRUE(magickFormatName(f.value)) << f.value;
    ASSERT_TRUE(outputMediaType(f.value)) << f.value;
    // Compares two conditions, so it fails both for a raw row with another media type and for an
    // ordinary row with the raw one.
    EXPECT_EQ(f.category == "RAW", *outputMediaType(f.value) == "image/x-raw") << f.value;
    EXPECT_EQ(isCameraRawFormat(f.value), f.category == "RAW");
  }
  EXPECT_EQ(values.size(), 27u);
}

TEST(EditorFormats, AliasesShareFormatAndMediaType) {
  EXPECT_EQ(*magickFormatName("jpg"), "JPEG");
  EXPECT_EQ(*magickFormatName("jpeg"), "JPEG");
  EXPECT_EQ(*outputMediaType("jpg"), *outputMediaType("jpeg"));
  EXPECT_EQ(*magickFormatName("tif"), "TIFF");
  EXPECT_EQ(*outputMediaType("tif"), "image/tiff");
  EXPECT_EQ(*outputMediaType("ico"), "image/x-icon");
  EXPECT_EQ(*outputMediaType("psd"), "image/vnd.adobe.photoshop");
  EXPECT_EQ(*magickFormatName("webp"), "WEBP");
  EXPECT_FALSE(magickFormatName("JPEG"));  // values are lower case
  EXPECT_FALSE(magickFormatName("jxl"));
  EXPECT_FALSE(outputMediaType(""));
}

TEST(FormatFromMediaType, MapsInputTypesAndDefaultsToJpeg) {
  // Includes two types that reach a value by a second name and three that fall through to the
  // default.
  const std::pair<const char*, const char*> cases[] = {
      {"image/jpeg", "jpeg"},      {"image/jpg", "jpeg"},        {"image/png", "png"},
      {"image/x-tiff", "tiff"},    {"image/x-canon-crw", "cr2"}, {"image/x-adobe-dng", "dng"},
      {"image/svg+xml", "svg"},    {"image/heif", "jpeg"},       {"", "jpeg"},
      {"application/pdf", "jpeg"},
  };
  for (const auto& [type, value] : cases) EXPECT_EQ(formatFromMediaType(type), value) << type;
}

TEST(OtherPickerLists, BatchAndPdfFormatsInOrder) {
  // Joining the values into one string checks order, number and category in a single comparison.
  std::string batch, pdf;
  for (const auto& f : batchFormats()) batch += std::string(f.value) + ",";
  for (const auto& f : pdfImageFormats())
    pdf += std::string(f.value) + ":" + std::string(f.category) + ",";
  EXPECT_EQ(batch, "jpeg,png,webp,avif,tiff,gif,bmp,");
  EXPECT_EQ(pdf,
            "png:Common Formats,jpeg:Common Formats,webp:Common Formats,bmp:Additional Formats,"
            "tiff:Additional Formats,gif:Additional Formats,");
}

// The batch and PDF-to-images lists are subsets of the editor's: their media types and
// writability come from the editor's rows.
TEST(OtherPickerLists, EveryValueIsAWritableEditorFormatWithItsLabel) {
  for (auto list : {batchFormats(), pdfImageFormats()}) {
    for (const auto& f : list) {
      const auto editor = editorFormats();
      auto row = std::find_if(editor.begin(), editor.end(),
                              [&](const OutputFormat& e) { return e.value == f.value; });
      // Must stop the test here, because the next line dereferences the iterator.
      ASSERT_NE(row, editor.end()) << f.value;
      // Labels are written out separately in each table, so they could drift apart. Categories are
      // not compared: the PDF list uses its own.
      EXPECT_EQ(row->label, f.label) << f.value;
      EXPECT_TRUE(f.writable && isWritableFormat(f.value)) << f.value;
      EXPECT_TRUE(outputMediaType(f.value)) << f.value;
    }
  }
}

}  // namespace
}  // namespace tarnwick::image
