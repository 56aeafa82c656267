/*
 * Builds a PDF from a list of images by probing each one's size, computing its box and handing it
 * to the page writer. Both entry points share that loop and differ in the last step: one returns
 * the bytes, the other streams them into a spool file and returns its path.
 */
#include "core/pdf/combine_images_to_pdf.h"

#include <stdexcept>

#include "core/pdf/pdf_image_data.h"
#include "core/pdf/spool_file.h"

namespace tarnwick::pdf {

// Image sides may be in pixels and page sides in mm, since only the image's ratio is used; ih must
// not be zero. On 210 x 297 the box is 190 x 277, so a 400 x 300 image becomes 190 x 142.5 at (10,
// 77.25).
ImagePlacement fitImageOnPage(double iw, double ih, double pw, double ph) {
  constexpr double kMargin = 10;
  const double boxWidth = pw - 2 * kMargin, boxHeight = ph - 2 * kMargin;
  const double aspect = iw / ih;
  double width, height;
  if (aspect > boxWidth / boxHeight) {
    width = boxWidth;
    height = boxWidth / aspect;
  } else {
    height = boxHeight;
    width = boxHeight * aspect;
  }
  return {(pw - width) / 2, (ph - height) / 2, width, height};
}

namespace {

// Lays the images out in `writer`; their bytes must outlive it.
void addImages(ImagePdfWriter& writer, std::span<const std::span<const std::uint8_t>> images,
               const PdfProgress& progress) {
  if (images.empty()) throw std::invalid_argument("No images to combine");
  const int total = static_cast<int>(images.size());
  for (int k = 0; k < total; ++k) {
    const auto& data = images[static_cast<std::size_t>(k)];
    const auto size = probeImageSize(data);
    if (!size) throw std::runtime_error("Failed to load image");
    // The first image goes on the page the writer already has.
    if (k > 0) writer.addPage();
    const ImagePlacement at =
        fitImageOnPage(size->width, size->height, writer.pageWidth(), writer.pageHeight());
    writer.addImageInPlace(data, ImageDataType::Auto, at.x, at.y, at.width, at.height);
    progress.page(k + 1, total);
  }
}

}  // namespace

std::vector<std::uint8_t> combineImagesToPdf(std::span<const std::span<const std::uint8_t>> images,
                                             PageOrientation orientation,
                                             const PdfProgress& progress) {
  ImagePdfWriter writer(orientation);
  addImages(writer, images, progress);
  return writer.output();
}

std::filesystem::path combineImagesToPdfFile(std::span<const std::span<const std::uint8_t>> images,
                                             PageOrientation orientation,
                                             const std::filesystem::path& spoolDirectory,
                                             const PdfProgress& progress) {
  ImagePdfWriter writer(orientation);
  addImages(writer, images, progress);
  // Opened only after every image has been accepted, so a bad image fails before a spool file is
  // created.
  SpoolFile spool(spoolDirectory, ".pdf");
  writer.output(spool.stream());
  return spool.release();
}

}  // namespace tarnwick::pdf
