#pragma once
// Combine images to PDF: one image per A4 page, fitted inside a 10 mm margin and centred.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/pdf/image_pdf_writer.h"
#include "core/pdf/pdf_progress.h"

namespace tarnwick::pdf {

// The image's box on a page of pw x ph mm: as wide as the box when the image is wider than
// it (proportionally), else as high; small images are enlarged. Centred on the page.
struct ImagePlacement {
  double x, y, width, height;
};
ImagePlacement fitImageOnPage(double imageWidth, double imageHeight, double pageWidth,
                              double pageHeight);

// Pages in list order. Fails with "Failed to load image" for data the decoder cannot read,
// with UnsupportedImageError for a type the writer cannot embed (TIFF, AVIF, HEIC, SVG ...);
// nothing is returned then.
std::vector<std::uint8_t> combineImagesToPdf(std::span<const std::span<const std::uint8_t>> images,
                                             PageOrientation orientation,
                                             const PdfProgress& progress = {});

// The same PDF spooled to a private file in `spoolDirectory` (its path returned), with the
// images' bytes read in place: memory holds the inputs once and little more.
std::filesystem::path combineImagesToPdfFile(std::span<const std::span<const std::uint8_t>> images,
                                             PageOrientation orientation,
                                             const std::filesystem::path& spoolDirectory,
                                             const PdfProgress& progress = {});

}  // namespace tarnwick::pdf
