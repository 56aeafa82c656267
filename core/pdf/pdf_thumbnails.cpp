/*
 * Draws the chosen pages of a PDF as JPEG data URLs and hands them to a callback in the chosen
 * order. The document is opened plainly first, and through the password only when that reports
 * encryption. Worker threads then run drawPage while the calling thread collects the results from
 * an ordered pipeline. Jobs are positions in the chosen list, counted from 1, not page numbers. A
 * page that fails to draw arrives with an empty image and does not stop the run.
 */
#include "core/pdf/pdf_thumbnails.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/pdf/page_ranges.h"
#include "core/pdf/page_threads.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/pdf_renderer.h"
#include "core/raster/encode.h"

namespace tarnwick::pdf {
namespace {

// Small enough that a grid of hundreds stays light, sharp enough to tell pages apart.
constexpr double kJpegQuality = 0.8;
// A very tall page would otherwise ask for a raster hundreds of times its width.
constexpr double kMostHeightPerWidth = 4;

// Base64: three bytes make 24 bits, cut into four 6-bit digits. One byte left over gives two
// digits and "==", two give three digits and "="; a lone 0xFF becomes "/w==".
std::string dataUrl(std::span<const std::uint8_t> jpeg) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "data:image/jpeg;base64,";
  out.reserve(out.size() + (jpeg.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < jpeg.size(); i += 3) {
    const std::uint32_t n = jpeg[i] << 16 | jpeg[i + 1] << 8 | jpeg[i + 2];
    out += kDigits[n >> 18];
    out += kDigits[(n >> 12) & 63];
    out += kDigits[(n >> 6) & 63];
    out += kDigits[n & 63];
  }
  if (const std::size_t left = jpeg.size() - i; left > 0) {
    const std::uint32_t n = jpeg[i] << 16 | (left == 2 ? jpeg[i + 1] << 8 : 0);
    out += kDigits[n >> 18];
    out += kDigits[(n >> 12) & 63];
    out += left == 2 ? kDigits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

struct Drawn {
  double width = 0, height = 0;
  std::string image;
};

Drawn drawPage(const PdfRenderer& doc, int number, int width,
               std::optional<raster::Surface>& raster) {
  Drawn d;
  try {
    // The size is stored before drawing, so a page that fails later still reports its proportions.
    const Viewport points = doc.viewport(number, 1);
    d.width = points.width;
    d.height = points.height;
    // Written as negations so that NaN is turned away along with zero, before the divisions below.
    if (!(points.width > 0) || !(points.height > 0)) return d;
    // At width 100 a 612 x 792 page is scaled by 100/612. A 300 x 1500 page takes 400/1500
    // instead, as 100/300 would make it 500 pixels high.
    const double scale =
        std::min(width / points.width, width * kMostHeightPerWidth / points.height);
    renderPageToRaster(doc, number, scale, raster);
    auto jpeg = raster::encodeSurface(*raster, "image/jpeg", kJpegQuality);
    if (jpeg && jpeg->mediaType == "image/jpeg") d.image = dataUrl(jpeg->bytes);
  } catch (const std::exception&) {
    // A page that cannot be drawn still gets its place in the grid.
  }
  return d;
}

}  // namespace

int pdfThumbnails(std::span<const std::uint8_t> pdf, const PdfThumbnailOptions& options,
                  const std::function<void(const PdfThumbnail&)>& take) {
  if (options.width < 32 || options.width > 512)
    throw std::invalid_argument("\"width\" must be between 32 and 512");
  // A document that needs the password is opened with it once; the renderer then draws
  // its decrypted writing. Others are drawn as they are, whatever password came along.
  std::vector<std::uint8_t> opened;
  std::optional<PdfRenderer> renderer;
  try {
    renderer.emplace(PdfRenderer::open(pdf));
  } catch (const PdfEncryptedError&) {
    if (options.password.empty()) throw;
    opened = PdfObjectModel::loadWithPassword(pdf, options.password).save();
    renderer.emplace(PdfRenderer::open(opened));
  }
  PdfRenderer& document = *renderer;
  const int pageCount = document.pageCount();
  if (pageCount == 0) throw std::runtime_error("The PDF has no pages");
  const std::vector<int> pages = chosenPages(options.pages, pageCount);
  const std::vector<int> rotations = document.pageRotations();
  const int total = static_cast<int>(pages.size());

  // The largest raster a page can need, at four bytes a pixel: width 160 gives 160 x 640 x 4 =
  // 409,600 bytes.
  const double rasterBytes = double(options.width) * options.width * kMostHeightPerWidth * 4;
  const int threads = pageThreadCount(options.threads, total, rasterBytes);
  OrderedPipeline<Drawn> pipeline(total, {threads * 2, renderHeldBytes(threads)});
  // Declared after the pipeline it works on, so it is destroyed first, also when take throws.
  PipelineThreads<Drawn> workers(pipeline);
  startPageThreads(
      workers, pipeline, document, threads,
      [&](const PdfRenderer& doc, int job, std::optional<raster::Surface>& raster) {
        return drawPage(doc, pages[static_cast<std::size_t>(job - 1)], options.width, raster);
      },
      [](const Drawn& d) { return d.image.size(); });
  for (int job = 1; job <= total; ++job) {
    Drawn d = pipeline.get(job);
    const int page = pages[static_cast<std::size_t>(job - 1)];
    PdfThumbnail t;
    t.page = page;
    t.pageCount = pageCount;
    t.width = d.width;
    t.height = d.height;
    // Indexed by page, not by job: for "4, 1-2" the first job reads rotations[3].
    t.rotation = static_cast<std::size_t>(page - 1) < rotations.size()
                     ? rotations[static_cast<std::size_t>(page - 1)]
                     : 0;
    t.image = std::move(d.image);
    take(t);
  }
  return pageCount;
}

}  // namespace tarnwick::pdf
