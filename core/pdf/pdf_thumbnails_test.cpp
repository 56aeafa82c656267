// Page thumbnails: order, sizes, turns, chosen pages, passwords.
#include <gtest/gtest.h>

#include "core/pdf/pdf_encrypted_error.h"
#include "core/pdf/pdf_test_fixtures.h"
#include "core/pdf/pdf_thumbnails.h"

namespace tarnwick::pdf {
namespace {

using namespace testing;

// Collects six bits a character and gives out a byte whenever eight are waiting. Characters
// outside the alphabet, the closing "=" included, are skipped, and fewer than eight bits left at
// the end are dropped: "/w==" holds 12 bits and yields the single byte 0xFF.
Bytes fromBase64(std::string_view text) {
  Bytes out;
  int bits = 0, value = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) continue;
    value = value << 6 | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((value >> bits) & 0xFF));
    }
  }
  return out;
}

// The frame size of a baseline or progressive JPEG.
std::pair<int, int> jpegSize(const Bytes& jpeg) {
  // Starts behind the two-byte start marker and steps from segment to segment until a frame header
  // turns up; {0, 0} means none was found.
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    if (jpeg[i] != 0xFF) return {0, 0};
    const int marker = jpeg[i + 1];
    const int length = jpeg[i + 2] << 8 | jpeg[i + 3];
    // After the length come one byte of precision, then the height, then the width, so the pair is
    // read in reverse to return width first.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
      return {jpeg[i + 7] << 8 | jpeg[i + 8], jpeg[i + 5] << 8 | jpeg[i + 6]};
    // The length counts its own two bytes but not the marker's two.
    i += 2 + static_cast<std::size_t>(length);
  }
  return {0, 0};
}

std::vector<PdfThumbnail> thumbnails(const Bytes& pdf, PdfThumbnailOptions options,
                                     int* count = nullptr) {
  std::vector<PdfThumbnail> out;
  const int pages = pdfThumbnails(pdf, options, [&](const PdfThumbnail& t) { out.push_back(t); });
  if (count) *count = pages;
  return out;
}

TEST(PdfThumbnails, EveryPageInOrderAtTheWidthWithItsTurn) {
  std::vector<TestPage> pages(5);
  pages[1].rotate = 90;
  pages[3].width = 300;
  pages[3].height = 1500;  // tall: its thumbnail stays within four times the width
  PdfThumbnailOptions options;
  options.width = 100;
  // With several threads the pages may finish out of order, which gives the page number check
  // below something to prove.
  options.threads = 3;
  int count = 0;
  const auto all = thumbnails(makePdf(pages), options, &count);
  EXPECT_EQ(count, 5);
  ASSERT_EQ(all.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const auto& t = all[static_cast<std::size_t>(i)];
    EXPECT_EQ(t.page, i + 1);
    EXPECT_EQ(t.pageCount, 5);
    ASSERT_EQ(t.image.rfind("data:image/jpeg;base64,", 0), 0u);
    // 23 is the length of the prefix checked just above.
    const auto [w, h] = jpegSize(fromBase64(std::string_view(t.image).substr(23)));
    if (i == 3) {
      // The height limit decides here: 300 points x 400/1500 = 80 pixels.
      EXPECT_EQ(h, 400);
      EXPECT_EQ(w, 80);
    } else {
      EXPECT_EQ(w, 100) << i;
      // The raster size is truncated, so 792 x 100/612 = 129.4 becomes 129; hence the tolerance of
      // one pixel.
      EXPECT_NEAR(h, 100 * t.height / t.width, 1) << i;
    }
  }
  EXPECT_EQ(all[1].rotation, 90);
  EXPECT_EQ(all[1].width, 792);
  EXPECT_EQ(all[1].height, 612);
  EXPECT_EQ(all[0].rotation, 0);
  EXPECT_EQ(all[0].width, 612);
}

TEST(PdfThumbnails, ChosenPagesPasswordsAndRanges) {
  const Bytes pdf = makeLetterPdf(4);
  PdfThumbnailOptions options;
  options.pages = "4, 1-2";
  std::vector<int> order;
  for (const auto& t : thumbnails(pdf, options)) order.push_back(t.page);
  EXPECT_EQ(order, (std::vector<int>{4, 1, 2}));

  options.pages = "2-9";
  EXPECT_EQ(failureOf([&] { thumbnails(pdf, options); }),
            "Page 9 does not exist: the document has 4 pages");

  const Bytes locked = encryptPdf(pdf, "secret", "owner", "aes-128");
  // Back to every page, so that the range refused above cannot be what fails below.
  options.pages = "";
  EXPECT_THROW(thumbnails(locked, options), PdfEncryptedError);
  options.password = "nope";
  EXPECT_THROW(thumbnails(locked, options), PdfEncryptedError);
  options.password = "secret";
  EXPECT_EQ(thumbnails(locked, options).size(), 4u);

  // Four bytes of a header and nothing more: the test asks only that it throws, not for a
  // particular type.
  EXPECT_THROW(thumbnails(Bytes{'%', 'P', 'D', 'F'}, {}), std::exception);
}

}  // namespace
}  // namespace tarnwick::pdf
