#pragma once
// Combine images to PDF: one image per A4 page, fitted inside a 10 mm margin and centred.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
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

// One image of the list: the file's name (for messages) and its bytes.
struct NamedImage {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// Pages in list order, each image shown as a viewer shows it (EXIF orientation applied):
// JPEG embedded unchanged, PNG as Flate, every other format the image engine reads decoded
// and stored again (ImagePdfWriter::addImage). A file that cannot be read fails the whole
// run with PdfInputError "Could not read <name>: <reason>"; nothing is returned then.
std::vector<std::uint8_t> combineImagesToPdf(std::span<const NamedImage> images,
                                             PageOrientation orientation,
                                             const PdfProgress& progress = {});

// The same PDF spooled to a private file in `spoolDirectory` (its path returned), with JPEG
// bytes read in place: memory holds the inputs once, and the other images as stored.
std::filesystem::path combineImagesToPdfFile(std::span<const NamedImage> images,
                                             PageOrientation orientation,
                                             const std::filesystem::path& spoolDirectory,
                                             const PdfProgress& progress = {});

}  // namespace tarnwick::pdf
