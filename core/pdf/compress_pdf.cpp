/*
 * Turns a PDF into a new one made of JPEG page pictures, so text and drawings survive only as
 * pixels. The level picks a render scale and a JPEG quality; each page is then rendered, encoded,
 * fitted to A4 and appended to one writer, strictly in page order. A failing page is caught twice:
 * the inner handler adds the page number, the outer one the strategy's prefix, and no partial
 * document is returned. The saving is only logged, so an output larger than the input is still
 * returned.
 */
#include "core/pdf/compress_pdf.h"

#include <algorithm>
#include <stdexcept>

#include "core/pdf/analyze_pdf.h"
#include "core/pdf/image_pdf_writer.h"
#include "core/pdf/pdf_encrypted_error.h"
#include "core/pdf/pdf_renderer.h"
#include "core/pdf/written_pdf_check.h"
#include "core/raster/encode.h"

namespace tarnwick::pdf {
namespace {

constexpr double kA4WidthMm = 210;
constexpr double kA4HeightMm = 297;
// High quality is text a reader can still read: 150 pixels per inch of the source page.
constexpr double kStandardScale = 150.0 / 72.0;

}  // namespace

CompressionParameters compressionParameters(CompressionStrategy strategy, int level) {
  level = std::clamp(level, 1, 100);
  // Both ends are inclusive: 33 gives tier 0, 34 and 66 give 1, 67 gives 2. With the clamp above,
  // the index stays inside the three-row tables.
  const int tier = level <= 33 ? 0 : level <= 66 ? 1 : 2;
  if (strategy == CompressionStrategy::Standard) {
    static const CompressionParameters table[3] = {
        {kStandardScale, 0.99, "[PDF Compress Standard] Low level: quality=99%, 150 dpi"},
        {kStandardScale, 0.95, "[PDF Compress Standard] Medium level: quality=95%, 150 dpi"},
        {kStandardScale, 0.90, "[PDF Compress Standard] High level: quality=90%, 150 dpi"},
    };
    return table[tier];
  }
  static const CompressionParameters table[3] = {
      {1, 0.50, "[PDF Compress Aggressive] Low level: quality=50%, scale=100%"},
      {0.75, 0.35, "[PDF Compress Aggressive] Medium level: quality=35%, scale=75%"},
      {0.5, 0.20, "[PDF Compress Aggressive] High level: quality=20%, scale=50%"},
  };
  return table[tier];
}

PagePlacement compressedPagePlacement(double w, double h) {
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes,
  // before either is used as a divisor.
  if (!(w > 0) || !(h > 0)) throw std::runtime_error("The page has no size");
  const double height = kA4WidthMm * h / w;
  // A4 itself (595.28 x 841.89 pt) comes out a hair over 297 mm; that still fits.
  if (height <= kA4HeightMm + 0.01) return {0, 0, kA4WidthMm, height};
  // US Legal, 612 x 1008, would need 210 * 1008 / 612 = 345.9 mm of height, so its width becomes
  // 297 * 612 / 1008 = 180.3 mm, with 14.8 mm left free on each side.
  const double width = kA4HeightMm * w / h;
  return {(kA4WidthMm - width) / 2, 0, width, kA4HeightMm};
}

long long savedPercent(std::uint64_t originalSize, std::uint64_t compressedSize) {
  if (originalSize == 0) return 0;
  // Converted to double before subtracting, because the unsigned difference would wrap when the
  // output has grown: 200 bytes becoming 250 must give -25.
  const double saved = (static_cast<double>(originalSize) - static_cast<double>(compressedSize)) /
                       static_cast<double>(originalSize) * 100;
  return roundHalfUp(saved);
}

std::vector<std::uint8_t> compressPdf(std::span<const std::uint8_t> pdf,
                                      CompressionStrategy strategy, int level,
                                      const PdfProgress& progress) {
  const bool standard = strategy == CompressionStrategy::Standard;
  const std::string prefix = standard ? "[PDF Compress Standard]" : "[PDF Compress Aggressive]";
  const std::string failure =
      standard ? "Standard compression failed: " : "Aggressive compression failed: ";
  progress.info(prefix +
                (standard ? " Starting high-quality compression, level: " : " Starting, level: ") +
                std::to_string(level));
  try {
    PdfRenderer document = PdfRenderer::open(pdf);
    ImagePdfWriter writer;
    const CompressionParameters params = compressionParameters(strategy, level);
    progress.info(params.tierLine);
    const int n = document.pageCount();
    for (int i = 1; i <= n; ++i) {
      try {
        raster::Surface raster = renderPageToRaster(document, i, params.scale);
        auto jpeg = raster::encodeSurface(raster, "image/jpeg", params.quality);
        if (!jpeg || jpeg->bytes.empty()) throw std::runtime_error("The page could not be encoded");
        // The writer is told below that the bytes are JPEG, so an encoder answering with another
        // format has to stop here.
        if (jpeg->mediaType != "image/jpeg")
          throw std::runtime_error("The page could not be encoded as JPEG");
        // Taken at scale 1, not params.scale: the render scale changes the pixel count of the
        // picture, never its place on the page.
        const Viewport vp = document.viewport(i, 1);
        const PagePlacement at = compressedPagePlacement(vp.width, vp.height);
        // The first image goes onto the page the writer already has; adding one for it too would
        // leave a blank page in front.
        if (i > 1) writer.addPage();
        writer.addImage(jpeg->bytes, ImageDataType::Jpeg, at.x, at.y, at.width, at.height);
      } catch (const std::exception& e) {
        progress.error(prefix + " Error on page " + std::to_string(i) + ": " + e.what());
        throw std::runtime_error("Failed to process page " + std::to_string(i) + ": " + e.what());
      }
      if (i % 5 == 0 || i == n)
        progress.info(prefix + " Processed " + std::to_string(i) + "/" + std::to_string(n) +
                      " pages");
      progress.page(i, n);
    }
    if (n == 0) throw std::runtime_error("The PDF has no pages");
    std::vector<std::uint8_t> out = writer.output();
    requireWrittenPages(out, n);
    progress.info(prefix + " Complete: {original: " + std::to_string(pdf.size()) +
                  ", compressed: " + std::to_string(out.size()) +
                  ", reduction: " + std::to_string(savedPercent(pdf.size(), out.size())) +
                  "%, quality: " + std::to_string(roundHalfUp(params.quality * 100)) + "%}");
    return out;
  } catch (const std::exception& e) {
    progress.error(prefix + " Failed: " + e.what());
    // The type is kept so that callers can still tell an encrypted document from other failures.
    // This concerns errors from outside the page handler, such as from opening, since that handler
    // rethrows everything as a runtime_error.
    if (dynamic_cast<const PdfEncryptedError*>(&e)) throw PdfEncryptedError(failure + e.what());
    throw std::runtime_error(failure + e.what());
  }
}

}  // namespace tarnwick::pdf
