#include "core/pdf/page_image_estimate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "core/pdf/analyze_pdf.h"
#include "core/pdf/compress_pdf.h"
#include "core/pdf/pdf_renderer.h"
#include "core/raster/encode.h"

namespace tarnwick::pdf {
namespace {

// The writer's own objects: the file's frame, and each page's dictionary, content and image
// dictionary.
constexpr double kDocumentBytes = 1000;
constexpr double kPageBytes = 400;

}  // namespace

int expectedPercent(double after, std::uint64_t fileSize) {
  const double size = std::max<double>(1, static_cast<double>(fileSize));
  return static_cast<int>(std::clamp(std::lround((1 - after / size) * 100), -99999L, 99L));
}

PageImageEstimates estimatePageImages(std::span<const std::uint8_t> pdf) {
  PdfRenderer document = PdfRenderer::open(pdf);
  const int n = document.pageCount();
  const CompressionStrategy strategies[2] = {CompressionStrategy::Standard,
                                             CompressionStrategy::Aggressive};
  // Bytes of every sampled page's JPEG, by strategy and tier.
  double bytes[2][3] = {};
  int rendered = 0;
  for (int page : samplePages(n)) {
    try {
      double pageBytes[2][3] = {};
      // One rendering per scale: Standard's tiers share theirs.
      std::map<double, raster::Surface> byScale;
      for (int s = 0; s < 2; ++s)
        for (int tier = 0; tier < 3; ++tier) {
          const CompressionParameters p = compressionParameters(strategies[s], tier * 34 + 1);
          auto at = byScale.find(p.scale);
          if (at == byScale.end())
            at = byScale.emplace(p.scale, renderPageToRaster(document, page, p.scale)).first;
          auto jpeg = raster::encodeSurface(at->second, "image/jpeg", p.quality);
          if (!jpeg || jpeg->bytes.empty()) throw std::runtime_error("not encoded");
          pageBytes[s][tier] = static_cast<double>(jpeg->bytes.size());
        }
      for (int s = 0; s < 2; ++s)
        for (int tier = 0; tier < 3; ++tier) bytes[s][tier] += pageBytes[s][tier];
      ++rendered;
    } catch (const std::exception&) {
      // A page that does not render here fails the compression itself; the others still
      // tell what the rest would give.
    }
  }
  if (rendered == 0) throw std::runtime_error("No sampled page could be rendered");
  PageImageEstimates e;
  for (int tier = 0; tier < 3; ++tier) {
    auto after = [&](int s) {
      return kDocumentBytes + n * (bytes[s][tier] / rendered + kPageBytes);
    };
    e.standard[tier] = expectedPercent(after(0), pdf.size());
    e.aggressive[tier] = expectedPercent(after(1), pdf.size());
  }
  return e;
}

}  // namespace tarnwick::pdf
