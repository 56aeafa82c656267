/*
 * Composes up to nine images into one JPEG. The grid size is worked out first, then a walk over
 * the cells paints placeholders and notes which cells have an image. Those images are decoded in
 * parallel, each into its own slot, and are drawn one by one once all decoding is over. Unreadable
 * images are tolerated as long as one can be read; other errors end the collage.
 */
#include "core/raster/collage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "core/image/decoded_cost.h"
#include "core/image/parallel_files.h"

#include "core/raster/canvas.h"
#include "core/raster/decode.h"
#include "core/raster/encode.h"

namespace tarnwick::raster {
namespace {

// What the cells being decoded at once may take, by the engine's measure of a decode.
constexpr std::uint64_t kDecodeMemory = std::uint64_t(1) << 30;

}  // namespace

// The layout text gives columns first: "2x3" with a gap of 10 is 2 * 400 + 10 = 810 wide and 3 *
// 400 + 2 * 10 = 1220 high.
CollageGrid collageGrid(std::string_view layout, double gap) {
  CollageGrid grid;
  if (layout == "2x2")
    grid = {2, 2};
  else if (layout == "2x3")
    grid = {2, 3};
  else if (layout == "3x2")
    grid = {3, 2};
  else if (layout == "3x3")
    grid = {3, 3};
  else
    throw std::invalid_argument("Unknown collage layout \"" + std::string(layout) + "\"");
  // NaN compares false with both bounds, so it needs the isfinite test to be refused.
  if (!std::isfinite(gap) || gap < 0 || gap > 50) {
    throw std::invalid_argument("The gap must be between 0 and 50 pixels");
  }
  // A fractional gap is cut off only in the total: two columns with a gap of 0.5 give 800, not
  // 800.5.
  grid.width = static_cast<int>(grid.columns * kCollageCell + (grid.columns - 1) * gap);
  grid.height = static_cast<int>(grid.rows * kCollageCell + (grid.rows - 1) * gap);
  return grid;
}

RasterOutput makeCollage(const std::vector<InputBytes>& images, const CollageSettings& settings,
                         std::vector<std::size_t>* skipped) {
  const CollageGrid grid = collageGrid(settings.layout, settings.gap);
  const double gap = settings.gap;
  const double cell = kCollageCell;
  Surface out(grid.width, grid.height);
  {
    Canvas canvas(out);
    canvas.setFillColor(settings.background);
    canvas.fillRect(Rect{0, 0, double(grid.width), double(grid.height)});
    canvas.setStrokeColor("#ddd");
    std::vector<std::pair<std::size_t, Rect>> imageCells;
    std::size_t k = 0;
    for (int r = 0; r < grid.rows; ++r) {
      for (int c = 0; c < grid.columns; ++c, ++k) {
        const Rect cellRect{c * (cell + gap), r * (cell + gap), cell, cell};
        // An empty entry counts as no image: it gets a placeholder and is not reported as skipped.
        // Images beyond the last cell are ignored.
        if (k < images.size() && !images[k].empty()) {
          imageCells.emplace_back(k, cellRect);
          continue;
        }
        // The fill comes after the stroke and covers its inner half, so one pixel of the 2-pixel
        // edge remains, outside the cell.
        canvas.setLineWidth(2);
        canvas.strokeRect(cellRect);
        canvas.setFillColor("#f0f0f0");
        canvas.fillRect(cellRect);
      }
    }
    // The images are decoded side by side on the cores, then drawn after the walk, in cell
    // order, over the placeholders' edges.
    std::vector<std::optional<Surface>> decoded(imageCells.size());
    image::ParallelFiles cells;
    cells.count = imageCells.size();
    cells.cost = [&](std::size_t i) { return image::decodedCost(images[imageCells[i].first]); };
    // The vector already has its full size and each task fills only its own element, so no task
    // moves another's surface.
    cells.run = [&](std::size_t i) {
      decoded[i].emplace(
          decodeImageCovering(images[imageCells[i].first], kCollageCell, kCollageCell));
    };
    std::exception_ptr otherFailure;
    std::vector<std::size_t> unreadable;
    std::exception_ptr lastDecodeFailure;
    // Only a DecodeError marks an image as unreadable. The first failure of another kind is kept
    // for rethrowing after the run, and later reports are then ignored.
    cells.finished = [&](std::size_t i, std::exception_ptr failure) {
      if (!failure || otherFailure) return;
      try {
        std::rethrow_exception(failure);
      } catch (const DecodeError&) {
        // the cell keeps the background
        unreadable.push_back(imageCells[i].first);
        lastDecodeFailure = failure;
      } catch (...) {
        otherFailure = failure;
      }
    };
    image::runFilesInParallel(cells, {0, kDecodeMemory});
    if (otherFailure) std::rethrow_exception(otherFailure);
    // Without the empty test, a collage of placeholders alone (0 == 0) would rethrow a null
    // exception.
    if (!imageCells.empty() && unreadable.size() == imageCells.size())
      std::rethrow_exception(lastDecodeFailure);
    std::sort(unreadable.begin(), unreadable.end());
    if (skipped) *skipped = unreadable;
    for (std::size_t i = 0; i < imageCells.size(); ++i) {
      const Rect& cellRect = imageCells[i].second;
      std::optional<Surface>& image = decoded[i];
      if (!image) continue;
      const double w = image->width();
      const double h = image->height();
      // The larger ratio makes both sides reach the cell: 800 x 600 is scaled by 0.667 to 533.3 x
      // 400, and 66.7 pixels hang over at the left and right.
      const double scale = std::max(cell / w, cell / h);
      const double dw = w * scale;
      const double dh = h * scale;
      canvas.save();
      canvas.clipRect(cellRect);
      canvas.drawImage(*image,
                       Rect{cellRect.x + (cell - dw) / 2, cellRect.y + (cell - dh) / 2, dw, dh});
      // Lifts the clip before the outline, whose outer half lies outside the cell and would be cut
      // off.
      canvas.restore();
      canvas.setLineWidth(1);
      canvas.strokeRect(cellRect);
      image.reset();
    }
  }
  auto encoded = encodeSurface(out, "image/jpeg", 0.95);
  if (!encoded) throw NoDataError("The collage is too large to encode");
  return RasterOutput{std::move(encoded->bytes), std::move(encoded->mediaType),
                      "collage-" + settings.layout + ".jpg"};
}

}  // namespace tarnwick::raster
